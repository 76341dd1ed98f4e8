/*
 * Decides when a part of a page reads its records again. News of a write comes in through heard(),
 * which drops what the newest load covers and what the part's own page wrote, then reloads at once
 * or marks the part stale. Show and hide events and the navigator's page changes lead to watch(),
 * which reloads a stale part as it comes on screen. After a failed load, the end of a sync is a
 * further trigger.
 */
#include "widgets/records_follower.h"

#include "state/app_state.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

RecordsFollower::RecordsFollower(AppState &state, QWidget *shown, std::function<void()> showAgain)
    : QObject(shown), m_state(state), m_shown(shown), m_showAgain(std::move(showAgain))
{
    connect(&state.recordChanges(), &RecordChanges::changed, this, &RecordsFollower::heard);
    shown->installEventFilter(this);
    // Writes ended before the follower existed are no news to it.
    m_loadedThrough = state.recordChanges().ended();
}

void RecordsFollower::loading()
{
    m_stale = false;
    followSync(false);
    m_loadedThrough = m_state.recordChanges().ended();
}

void RecordsFollower::loadFailed()
{
    markStale();
    followSync(true);
}

void RecordsFollower::heard(const RecordNews &news)
{
    // With a load begun at count 7, news through 7 is skipped and news through 8 goes on. No kinds
    // set means nothing is heard.
    if (!m_kinds || m_loadedThrough >= news.through)
        return;
    const QObject *ownPage = pageOwning(m_shown);
    const bool others
        = std::any_of(news.writes.cbegin(), news.writes.cend(), [this, ownPage](const RecordNews::Write &write) {
              // A write without an owner counts as another's.
              return (write.kinds & m_kinds) && !(write.owner && write.owner == ownPage);
          });
    if (!others)
        return;
    if (onScreen())
        showAgainNow();
    else
        markStale();
}

void RecordsFollower::markStale()
{
    m_stale = true;
    // It shows again when it next comes on screen, not before.
    m_onScreen = onScreen();
}

void RecordsFollower::showAgainNow()
{
    loading();
    m_showAgain();
}

void RecordsFollower::followSync(bool follow)
{
    if (!follow) {
        disconnect(m_syncFollowed);
        return;
    }
    if (m_syncFollowed)
        return;
    // Noted before connecting, so a sync already running is seen to end.
    m_syncing = m_state.syncing();
    m_syncFollowed = connect(&m_state, &AppState::changed, this, [this] {
        const bool ended = m_syncing && !m_state.syncing();
        m_syncing = m_state.syncing();
        if (ended && m_stale && onScreen())
            showAgainNow();
    });
}

bool RecordsFollower::onScreen() const
{
    const auto *navigator = qobject_cast<const RootNavigator *>(m_navigator.data());
    const QWidget *top = navigator ? navigator->topPage() : nullptr;
    return m_shown->isVisible() && (!top || top == m_shown || top->isAncestorOf(m_shown));
}

bool RecordsFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_shown && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        watch();
    return false;
}

void RecordsFollower::watch()
{
    // Looked up on show or hide, as the part may get its parents after construction.
    if (!m_navigator) {
        for (QWidget *up = m_shown->parentWidget(); up; up = up->parentWidget()) {
            if (auto *navigator = qobject_cast<RootNavigator *>(up)) {
                m_navigator = navigator;
                connect(navigator, &RootNavigator::pagesChanged, this, &RecordsFollower::watch);
                break;
            }
        }
    }
    const bool now = onScreen();
    const bool cameOn = now && !m_onScreen;
    m_onScreen = now;
    if (cameOn && m_stale)
        showAgainNow();
}
