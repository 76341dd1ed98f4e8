#pragma once

#include "utils/responsive.h"
#include "widgets/app_drawer.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppState;

namespace kit {
class Spinner;
} // namespace kit
class FrameBar;
class DrawerHost;
class RailDivider;
class SideRail;

// An action of the page frame's top bar (and its menu button): an icon drawn in the bar's ink, white on
// the navy bar of a phone-sized window and the look's text colour on the light or dark bar of a wider
// one, so it shows on either; a faint tint of that ink under the pointer and a gold ring with the
// keyboard focus. With a label, the label follows the icon in the same ink (a text button of the bar).
// Busy shows a spinner in the same ink in place of the icon and takes no clicks. Pages give these to
// their AdaptiveScaffold as actions; the bar sets their ink.
class FrameAction : public QAbstractButton
{
    Q_OBJECT

public:
    FrameAction(const QString &icon, const QString &tip, QWidget *parent = nullptr);

    QString iconName() const { return m_icon; }
    void setIconName(const QString &icon);
    QString label() const { return m_label; }
    // Shown after the icon; the action grows to hold it.
    void setLabel(const QString &label);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    // The colour of the icon and the spinner; the bar sets it.
    QColor ink() const { return m_ink; }
    void setInk(const QColor &ink);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QRectF iconBox() const;
    void placeSpinner();

    QString m_icon;
    QString m_label;
    QColor m_ink = Qt::white;
    bool m_busy = false;
    kit::Spinner *m_spinner;
};

// The page frame of every section screen. On a phone-sized window: a top app bar with a menu
// button, the title and the actions, and the navigation drawer over the page. Wider: the side rail,
// a divider and a flat top bar above the content. The body, the title and the actions stay the same
// widgets in both layouts (typed text and focus survive a change of size class).
class AdaptiveScaffold : public QWidget
{
    Q_OBJECT

public:
    AdaptiveScaffold(AppState &state, AppSection section, QString title, QWidget *body, QList<QWidget *> actions = {},
        QWidget *floatingActionButton = nullptr, QWidget *parent = nullptr);
    ~AdaptiveScaffold() override;

    AppSection section() const { return m_section; }
    QString title() const { return m_title; }
    QWidget *body() const { return m_body; }
    QWidget *floatingActionButton() const { return m_fab; }

    // The size class the frame is laid out for now.
    BreakpointSize layoutSize() const { return m_size; }
    bool hasRail() const { return m_size != BreakpointSize::mobile; }
    // The rail shows the labels of its entries.
    bool railShowsLabels() const;

    // The drawer exists only on a phone-sized window.
    void openDrawer();
    void closeDrawer();
    bool isDrawerOpen() const;
    // The drawer while it is open or closing, else none.
    AppDrawer *drawer() const;
    // The drawer is still sliding in or out.
    bool isDrawerMoving() const;
    // The colour the top bar is filled with now (navy on a phone-sized window, the look's surface
    // wider) and the ink its actions are drawn in.
    QColor barColour() const;
    QColor barInk() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applySize(BreakpointSize size);
    void placeFloatingButton();

    AppState &m_state;
    AppSection m_section;
    QString m_title;
    QWidget *m_body;
    QWidget *m_fab;
    BreakpointSize m_size;
    SideRail *m_rail;
    RailDivider *m_divider;
    FrameBar *m_bar;
    DrawerHost *m_drawerHost = nullptr;
};
