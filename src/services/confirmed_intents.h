#pragma once

// An intent the user confirmed (a cash session's close) stays with the session that confirmed it. It
// is begun here as it is confirmed, and pins that session: its credentials, its user and the company it
// works for; its requests go under them, whatever the client holds by the time they are sent. A
// sign-out while intents are under way waits for them to finish under the signing-out session's
// credentials, and the window says so; the user may choose not to wait, and they are then let go: each
// stops before its next step, nothing more of it is sent, and it says what was not done. A switch of
// user by PIN ends the session that confirmed them as a sign-out does, and waits the same way. None is
// ever sent without credentials or under another session.

#include "data/api_client.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ConfirmedIntents;

// What a sign-out says of an intent while it waits for it, and once the user has let it go.
struct IntentTexts {
    // "يُنهى إغلاق الصندوق قبل تسجيل الخروج…"
    QString finishing;
    // "لم يُغلق الصندوق"
    QString dropped;
};

// One intent under way, held by the service that carries it out. It is under way until it ends (end(),
// or the last holder lets it go) or is dropped.
class ConfirmedIntent
{
public:
    ConfirmedIntent(ConfirmedIntents *registry, IntentTexts texts, std::shared_ptr<ApiClient::SessionPin> session,
        std::optional<QString> companyId);
    ~ConfirmedIntent();
    ConfirmedIntent(const ConfirmedIntent &) = delete;
    ConfirmedIntent &operator=(const ConfirmedIntent &) = delete;

    const IntentTexts &texts() const { return m_texts; }
    // The session that confirmed it: its requests are made under it (ApiClient::AsSession).
    const std::shared_ptr<ApiClient::SessionPin> &session() const { return m_session; }
    // The company of that session.
    const std::optional<QString> &companyId() const { return m_companyId; }
    // A sign-out let it go before it was done: nothing more of it is sent.
    bool dropped() const { return m_dropped; }

    // Awaits `step` unless the intent is dropped first: true once the step has ended (its failure is
    // thrown), false when the intent was dropped before; the step then goes on without being heard.
    QCoro::Task<bool> unlessDropped(QCoro::Task<> step);
    // The answer of `step`, or none when the intent was dropped before it came.
    QCoro::Task<std::optional<bool>> unlessDropped(QCoro::Task<bool> step);

    // The intent has reached its end: it is no longer under way, and nothing more goes under its pin.
    void end();

private:
    friend class ConfirmedIntents;
    // Ends at the end or the drop of the intent, whichever comes first.
    SharedFuture<void> over() const { return m_over.future(); }
    void drop();

    QPointer<ConfirmedIntents> m_registry;
    IntentTexts m_texts;
    std::shared_ptr<ApiClient::SessionPin> m_session;
    std::optional<QString> m_companyId;
    bool m_dropped = false;
    bool m_ended = false;
    Completer<void> m_over;
};

// The intents under way, which a sign-out consults.
class ConfirmedIntents : public QObject
{
    Q_OBJECT

public:
    explicit ConfirmedIntents(ApiClient &api, QObject *parent = nullptr);
    ~ConfirmedIntents() override;

    // Begins an intent the user has just confirmed, pinned to the session the client holds now (of the
    // user `userId` in the company `companyId`). Signed out, the pin is let go from the start: its
    // requests are refused before they leave.
    std::shared_ptr<ConfirmedIntent> begin(
        IntentTexts texts, std::optional<QString> userId, std::optional<QString> companyId);

    bool underWay() const { return !m_underWay.empty(); }
    // What the intents under way say while a sign-out waits for them, one line each.
    QStringList finishingTexts() const;

    // Ends once no intent is under way, as a sign-out or a switch of user waits: meanwhile
    // signOutWaiting() holds.
    QCoro::Task<> awaitNoneUnderWay();
    // A sign-out is waiting for the intents under way.
    bool signOutWaiting() const { return m_signOutWaiting; }
    // The user chose not to wait: every intent under way is let go, and the sign-out goes on.
    void dropAll();

signals:
    // An intent began or ended, or a sign-out began or stopped waiting.
    void changed();

private:
    friend class ConfirmedIntent;
    void remove(ConfirmedIntent *intent);

    ApiClient &m_api;
    std::vector<ConfirmedIntent *> m_underWay;
    bool m_signOutWaiting = false;
    // Resolved each time the last intent under way ends; made anew for the next.
    Completer<void> m_noneUnderWay;
};
