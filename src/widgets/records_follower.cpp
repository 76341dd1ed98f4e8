#include "widgets/records_follower.h"

#include "state/app_state.h"
#include "widgets/navigator.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {
// A write of its own page is short: the spans of long ago no longer matter.
constexpr qsizetype kSpansKept = 16;
} // namespace

RecordsFollower::RecordsFollower(AppState &state, QWidget *shown, std::function<void()> showAgain)
    : QObject(shown), m_state(state), m_shown(shown), m_showAgain(std::move(showAgain))
{
    connect(&state.recordChanges(), &RecordChanges::changed, this, &RecordsFollower::heard);
    shown->installEventFilter(this);
    m_loadedThrough = state.recordChanges().ended();
}

void RecordsFollower::loading()
{
    m_stale = false;
    m_loadedThrough = m_state.recordChanges().ended();
}

void RecordsFollower::heard(const RecordNews &news)
{
    if (!m_kinds || m_loadedThrough >= news.through)
        return;
    const bool others = std::any_of(news.writes.cbegin(), news.writes.cend(),
        [this](const RecordNews::Write &write) { return (write.kinds & m_kinds) && !begunOnTop(write.began); });
    if (!others)
        return;
    if (onScreen()) {
        loading();
        m_showAgain();
    } else {
        m_stale = true;
    }
}

bool RecordsFollower::begunOnTop(quint64 began) const
{
    if (began == 0)
        return false;
    return std::any_of(m_onTopSpans.cbegin(), m_onTopSpans.cend(),
        [began](const std::pair<quint64, quint64> &span) { return span.first < began && began <= span.second; });
}

bool RecordsFollower::onTop() const
{
    const auto *navigator = qobject_cast<const RootNavigator *>(m_navigator.data());
    return shownUnder(navigator ? navigator->topRoute() : nullptr);
}

bool RecordsFollower::onScreen() const
{
    const auto *navigator = qobject_cast<const RootNavigator *>(m_navigator.data());
    return shownUnder(navigator ? navigator->topPage() : nullptr);
}

bool RecordsFollower::shownUnder(const QWidget *top) const
{
    return m_shown->isVisible() && (!top || top == m_shown || top->isAncestorOf(m_shown));
}

bool RecordsFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_shown && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        watchTop();
    return false;
}

void RecordsFollower::watchTop()
{
    if (!m_navigator) {
        for (QWidget *up = m_shown->parentWidget(); up; up = up->parentWidget()) {
            if (auto *navigator = qobject_cast<RootNavigator *>(up)) {
                m_navigator = navigator;
                connect(navigator, &RootNavigator::pagesChanged, this, &RecordsFollower::watchTop);
                connect(navigator, &RootNavigator::overlaysChanged, this, &RecordsFollower::watchTop);
                break;
            }
        }
    }
    const bool now = onTop();
    if (now != m_onTop) {
        m_onTop = now;
        const quint64 begun = m_state.recordChanges().begun();
        if (!now) {
            if (!m_onTopSpans.isEmpty())
                m_onTopSpans.last().second = begun;
        } else {
            m_onTopSpans.append({ begun, std::numeric_limits<quint64>::max() });
            if (m_onTopSpans.size() > kSpansKept)
                m_onTopSpans.removeFirst();
        }
    }
    if (m_stale && onScreen()) {
        loading();
        m_showAgain();
    }
}
