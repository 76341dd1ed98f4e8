#pragma once

#include "state/record_changes.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class AppState;
class QWidget;

// How a part of a page hears that the records it shows may have changed: the one way, whatever made
// the write. It follows the program's writes to records of its kinds and, for a write that ended after
// the part last loaded, shows again (`showAgain`) unless its own page's work began the write (the
// write's owner, recorded as it began: see work_owner): that page says how its write went and shows
// its records again itself. Every other write (another page's, the outbox's push, the window's prompts,
// the shift the drawer starts or ends, a confirmed intent's later steps) is news. A part on screen (its
// page the top one, a dialog or a sheet over it or not) shows again at once; a part under another page
// waits, and shows again once when its page is back on top.
//
// A part whose showing again failed stays stale: it reads again when it is next shown and after the
// next sync, until a read succeeds.
class RecordsFollower : public QObject
{
    Q_OBJECT

public:
    RecordsFollower(AppState &state, QWidget *shown, std::function<void()> showAgain);

    void setKinds(RecordKinds kinds) { m_kinds = kinds; }
    RecordKinds kinds() const { return m_kinds; }
    // A load of the part has started: it shows every write ended so far.
    void loading();
    // A load of the part that was to show the records again failed: what shows may be older than what
    // the server holds.
    void loadFailed();
    // Whether the part is on screen: visible, and its page the top one (an overlay may stand over it).
    bool onScreen() const;
    // Whether what shows is known to be older than what the server may hold.
    bool stale() const { return m_stale; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void heard(const RecordNews &news);
    // Notes whether the part is on screen; shows again, as it comes on screen, what went stale.
    void watch();
    void markStale();
    void showAgainNow();
    void followSync(bool follow);

    AppState &m_state;
    QWidget *m_shown;
    std::function<void()> m_showAgain;
    RecordKinds m_kinds;
    // The count of the program's ended writes when the part's newest load started.
    quint64 m_loadedThrough = 0;
    QPointer<QObject> m_navigator;
    bool m_onScreen = false;
    // What shows may be older than the server's: a write changed what the part follows while it was not
    // on screen, or showing again failed.
    bool m_stale = false;
    // While stale after a failure: the sync is followed, to read again once one has run.
    QMetaObject::Connection m_syncFollowed;
    bool m_syncing = false;
};
