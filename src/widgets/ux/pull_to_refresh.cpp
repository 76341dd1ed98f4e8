#include "widgets/ux/pull_to_refresh.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace kit {

PullToRefresh::PullToRefresh(QAbstractScrollArea *scroll, std::function<void()> reload, PullOptions options)
    : QObject(scroll), m_scroll(scroll), m_reload(std::move(reload)), m_options(std::move(options))
{
    scroll->viewport()->installEventFilter(this);
    if (auto *area = qobject_cast<QScrollArea *>(scroll); area && area->widget())
        watch(area->widget());
}

void PullToRefresh::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

void PullToRefresh::watchOnly(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool PullToRefresh::pulledFarEnough(QPointF moved) const
{
    return m_fromTop && moved.y() >= m_options.distance && m_reload;
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // Positions are taken on the screen: a press is seen again by each watched widget it passes on to.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_from = mouse->globalPosition();
            m_fromTop = m_scroll->verticalScrollBar()->value() == 0;
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!m_from || (m_options.fires != PullFires::onMove && !m_options.sideways))
            break;
        const QPointF moved = static_cast<QMouseEvent *>(event)->globalPosition() - *m_from;
        // What runs here may replace the list, and this with it: it runs from a copy, and nothing of
        // this is touched after it.
        if (m_options.fires == PullFires::onMove && pulledFarEnough(moved)) {
            m_from.reset();
            const std::function<void()> reload = m_reload;
            reload();
            return false;
        }
        if (m_options.sideways && std::abs(moved.x()) >= m_options.sidewaysDistance
            && std::abs(moved.x()) > 2 * std::abs(moved.y())) {
            m_from.reset();
            // What lies after in reading order comes in from the reading end, so a drag towards the
            // reading start brings it.
            const bool towardsRight = moved.x() > 0;
            const int step = towardsRight == (m_scroll->layoutDirection() == Qt::RightToLeft) ? 1 : -1;
            const std::function<void(int)> sideways = m_options.sideways;
            sideways(step);
            return false;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_from)
            break;
        const QPointF moved = static_cast<QMouseEvent *>(event)->globalPosition() - *m_from;
        m_from.reset();
        if (m_options.fires == PullFires::onRelease && pulledFarEnough(moved)) {
            QMetaObject::invokeMethod(
                this, [reload = m_reload] { reload(); }, Qt::QueuedConnection);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kit
