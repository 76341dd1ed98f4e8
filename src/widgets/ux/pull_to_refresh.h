#pragma once

// Pulling a list down from its top: a press of the left button while the list is at its top, then a
// drag of at least `distance` px down, runs `reload`. By default it runs at the release, queued, since
// the reload replaces the widgets that receive the release; that release goes no further, so it
// presses nothing under it. With `PullFires::onMove` it runs at once, as soon as the drag is long
// enough, once per press, and the drag goes on to the list.
//
// A list that also turns a sideways drag into a step to the page beside it gives the sideways hook: a
// drag mostly across and at least `sidewaysDistance` px long runs it, once per press.

#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QWidget;

namespace kit {

enum class PullFires {
    onRelease,
    onMove,
};

struct PullOptions {
    int distance = 64;
    PullFires fires = PullFires::onRelease;
    // +1 when the drag brings in what lies after in reading order (a drag towards the reading start:
    // to the right under right to left), -1 for what lies before. None: a sideways drag is the list's.
    std::function<void(int step)> sideways;
    int sidewaysDistance = 96;
};

class PullToRefresh : public QObject
{
public:
    // Watches `scroll`'s viewport and, when it is a scroll area with a widget, that widget and what is
    // in it now. Owned by `scroll`.
    PullToRefresh(QAbstractScrollArea *scroll, std::function<void()> reload, PullOptions options = {});
    // Watches `widget` and what is in it now (a child that takes the mouse presses itself).
    void watch(QWidget *widget);
    // Watches `widget` alone.
    void watchOnly(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool pulledFarEnough(QPointF moved) const;

    QAbstractScrollArea *m_scroll;
    std::function<void()> m_reload;
    PullOptions m_options;
    // Where the press was, on the screen, while its drag may still become a pull or a step sideways.
    std::optional<QPointF> m_from;
    bool m_fromTop = false;
};

} // namespace kit
