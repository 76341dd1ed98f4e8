// A page member handed by reference or pointer to a coroutine that uses it after its co_await: the
// coroutine goes on when the page has gone and reads or writes the member freed. Handed by value, or
// used before the await only, it is clean.
#include "screens/campaigns/draft_screen.h"

class DraftScreen : public QWidget
{
public:
    PageTask<> save();

private:
    AppState &m_state;
    Draft m_draft;
    QStringList m_notes;
    ApiClient *m_api = nullptr;
};

QCoro::Task<> sendDraft(ApiClient &api, Draft &draft)
{
    auto saving = api.saveDraft(draft.body());
    const QJsonObject saved = co_await std::move(saving);
    draft.id = saved.value(QStringLiteral("id")).toString();
}

QCoro::Task<int> countNotes(ApiClient *api, const QStringList *notes)
{
    co_await api->ping();
    co_return int(notes->size());
}

QCoro::Task<> sendBody(ApiClient &api, const Draft &draft)
{
    auto saving = api.saveDraft(draft.body());
    co_await std::move(saving);
}

QCoro::Task<> sendCopy(ApiClient &api, Draft draft)
{
    auto saving = api.saveDraft(draft.body());
    co_await std::move(saving);
    draft.id.clear();
}

PageTask<> DraftScreen::save()
{
    auto sending = sendDraft(m_state.api(), m_draft); // expect: passes the page member m_draft
    co_await std::move(sending);
    auto counting = countNotes(m_api, &m_notes); // expect: passes the page member m_notes
    const int count = co_await std::move(counting);
    auto body = sendBody(m_state.api(), m_draft);
    co_await std::move(body);
    auto copy = sendCopy(m_state.api(), m_draft);
    co_await std::move(copy);
    Q_UNUSED(count);
}
