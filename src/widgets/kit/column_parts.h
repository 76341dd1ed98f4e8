#pragma once

// The centred column of a page's list, its pull to refresh, and coloured and elided lines of text.

#include <QColor>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace accounting_parts {

// A scroll area over a column at most `maxWidth` wide, centred in the page. `column` receives the
// column's layout.
QScrollArea *pageColumn(QVBoxLayout **column, int maxWidth = 760, int bottomPadding = 32);

// Pulling the list down from its top (a press, a drag of at least 64 px, a release) runs `reload`.
// Installed on a scroll area's viewport and the widgets inside it; owned by the scroll area.
class PullToRefresh : public QObject
{
public:
    PullToRefresh(QScrollArea *scroll, std::function<void()> reload);
    // Watches `widget` too (a child that takes the mouse presses itself).
    void watch(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *m_scroll;
    std::function<void()> m_reload;
    std::optional<int> m_from;
};

// Plain text in a fixed colour (one of the look's accent colours, the same in both looks).
QLabel *colouredLabel(const QString &text, QColor colour, int pixelSize, int weight, QWidget *parent = nullptr);

// One line of plain text, cut with an ellipsis at its end when it is wider than the label.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, int pixelSize, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};

} // namespace accounting_parts
