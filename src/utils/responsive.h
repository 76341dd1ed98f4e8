#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QGridLayout;

// The size classes the frame and the screens switch on, narrowest first: screens grade their
// spacing by the order.
enum class BreakpointSize { mobile, mobileWide, tablet, desktop };

// "BreakpointSize." followed by the value's name.
QString breakpointSizeText(BreakpointSize size);

// The room around a page's content at each size class (the dashboards and the reports).
QMargins pageMargins(BreakpointSize size);

// The size class of a window, by its logical width.
class Breakpoints
{
public:
    static constexpr int kMobileWide = 600;
    static constexpr int kTablet = 840;
    static constexpr int kDesktop = 1200;

    explicit Breakpoints(BreakpointSize size) : m_size(size) { }

    // The size class of the window that holds `context` (its own width when it is a window).
    static Breakpoints of(const QWidget *context);
    // A width that is not a number counts as desktop.
    static Breakpoints forWidth(qreal logicalWidth);

    BreakpointSize size() const { return m_size; }
    bool isMobile() const { return m_size == BreakpointSize::mobile; }
    bool isDesktop() const { return m_size == BreakpointSize::desktop; }

private:
    BreakpointSize m_size;
};

// Tells its owner when the size class of a widget's window changes: a widget that switches its
// layout by size class follows the window with it (also when it is moved into another window).
class BreakpointWatcher : public QObject
{
    Q_OBJECT

public:
    explicit BreakpointWatcher(QWidget *watched);
    BreakpointSize size() const { return m_size; }

signals:
    void sizeChanged(BreakpointSize size);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void follow();
    void check();

    QWidget *m_watched;
    QPointer<QWidget> m_window;
    BreakpointSize m_size;
};

// Centres its child and keeps it at most 1400 pixels wide on a desktop window; narrower windows
// give it the whole width.
class ContentWidth : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 1400;

    explicit ContentWidth(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

private:
    void apply(BreakpointSize size);

    QWidget *m_child;
};

// Cells in rows of equal width, 8 pixels apart; every cell of a row is as tall as the row's
// tallest cell. A short last row is filled with empty cells so its cells keep the same width.
class AutoHeightGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGap = 8;

    AutoHeightGrid(int columns, QList<QWidget *> children, QWidget *parent = nullptr);

    int columns() const { return m_columns; }
    int rows() const;
    // The cell at a row and a column: a child, or a filler of the short last row.
    QWidget *cellAt(int row, int column) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_columns;
    QList<QWidget *> m_children;
    QGridLayout *m_grid = nullptr;
};
