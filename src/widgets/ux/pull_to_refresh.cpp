#include "widgets/ux/pull_to_refresh.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace kit {

PullToRefresh::PullToRefresh(QAbstractScrollArea *scroll, std::function<void()> reload, int distance)
    : QObject(scroll), m_scroll(scroll), m_reload(std::move(reload)), m_distance(distance)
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

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_scroll->verticalScrollBar()->value() == 0)
            m_from = int(mouse->globalPosition().y());
    } else if (event->type() == QEvent::MouseButtonRelease && m_from) {
        const int distance = int(static_cast<QMouseEvent *>(event)->globalPosition().y()) - *m_from;
        m_from.reset();
        if (distance >= m_distance && m_reload) {
            QMetaObject::invokeMethod(
                this, [reload = m_reload] { reload(); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kit
