#pragma once

#include "state/record_changes.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

class AppState;
class QWidget;

// How a part of a page hears that the records it shows may have changed: the one way, whatever page
// made the write. It follows the program's writes to records of its kinds and, for a write that ended
// after the part last loaded, shows again (`showAgain`) unless the write began while the part was on
// top of its window (shown, under no other page, dialog or sheet): such a write is its own page's,
// which says how it went and shows it itself, and the part is not loaded again for it. A part on
// screen (its page the top one, a dialog or a sheet over it or not) shows again at once; a part under
// another page waits, and shows again once when its page is back on top. A write of no page (the
// outbox's push, told once when the push has ended; the shift the drawer starts or ends) is never the
// page's own.
class RecordsFollower : public QObject
{
    Q_OBJECT

public:
    RecordsFollower(AppState &state, QWidget *shown, std::function<void()> showAgain);

    void setKinds(RecordKinds kinds) { m_kinds = kinds; }
    RecordKinds kinds() const { return m_kinds; }
    // A load of the part has started: it shows every write ended so far.
    void loading();
    // Whether the part shows on top of its window: visible, and under no other page or overlay.
    bool onTop() const;
    // Whether the part is on screen: visible, and its page the top one (an overlay may stand over it).
    bool onScreen() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void heard(const RecordNews &news);
    // Whether the part is visible and `top` (a route of its window, or none) is it or holds it.
    bool shownUnder(const QWidget *top) const;
    // Notes whether the part is on top now; shows again what went stale while it was not.
    void watchTop();
    // Whether the write numbered `began` began while the part was on top.
    bool begunOnTop(quint64 began) const;

    AppState &m_state;
    QWidget *m_shown;
    std::function<void()> m_showAgain;
    RecordKinds m_kinds;
    // The count of the program's ended writes when the part's newest load started.
    quint64 m_loadedThrough = 0;
    // The spans of the program's write numbers begun while the part was on top, the latest last (its
    // end the largest number while it still is); the oldest are let go.
    QList<std::pair<quint64, quint64>> m_onTopSpans;
    bool m_onTop = false;
    QPointer<QObject> m_navigator;
    // A write changed what the part follows while it was not on screen.
    bool m_stale = false;
};
