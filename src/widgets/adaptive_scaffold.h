#pragma once

#include "utils/responsive.h"
#include "widgets/app_drawer.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AppState;
class FrameBar;
class DrawerHost;
class RailDivider;
class SideRail;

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
