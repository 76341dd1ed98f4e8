#pragma once

// Pulling a list down from its top (a press of the left button while the list is at its top, a drag of
// at least `distance` px, a release) runs `reload`, queued: the reload replaces the widgets that receive
// the release. The release that ends a pull goes no further, so it presses nothing under it.

#include <QObject>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QWidget;

namespace kit {

class PullToRefresh : public QObject
{
public:
    // Watches `scroll`'s viewport and, when it is a scroll area with a widget, that widget and what is
    // in it now. Owned by `scroll`.
    PullToRefresh(QAbstractScrollArea *scroll, std::function<void()> reload, int distance = 64);
    // Watches `widget` and what is in it now (a child that takes the mouse presses itself).
    void watch(QWidget *widget);
    // Watches `widget` alone.
    void watchOnly(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *m_scroll;
    std::function<void()> m_reload;
    int m_distance;
    std::optional<int> m_from;
};

} // namespace kit
