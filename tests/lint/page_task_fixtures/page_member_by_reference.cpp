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
    const QJsonObject saved = co_await api.saveDraft(draft.body());
    draft.id = saved.value(QStringLiteral("id")).toString();
}

QCoro::Task<int> countNotes(ApiClient *api, const QStringList *notes)
{
    co_await api->ping();
    co_return int(notes->size());
}

QCoro::Task<> sendBody(ApiClient &api, const Draft &draft)
{
    co_await api.saveDraft(draft.body());
}

QCoro::Task<> sendCopy(ApiClient &api, Draft draft)
{
    co_await api.saveDraft(draft.body());
    draft.id.clear();
}

PageTask<> DraftScreen::save()
{
    co_await sendDraft(m_state.api(), m_draft); // expect: passes the page member m_draft by reference or pointer to sendDraft
    const int count = co_await countNotes(m_api, &m_notes); // expect: passes the page member m_notes by reference or pointer to countNotes
    co_await sendBody(m_state.api(), m_draft);
    co_await sendCopy(m_state.api(), m_draft);
    Q_UNUSED(count);
}
