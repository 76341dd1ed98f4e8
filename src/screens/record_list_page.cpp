/*
 * Runs the writes of a page that lists records and loads the list again when one goes through.
 * Saving and deleting each give list_page_parts a callback that makes the request, wait for the
 * outcome and pass it to endAction. A done write raises the reload count and so changes the view's
 * key; actionEnded follows unless the outcome is gone.
 */
#include "screens/record_list_page.h"

#include "data/api_client.h"
#include "screens/list_page_parts.h"
#include "state/app_state.h"

RecordListPage::RecordListPage(AppState &state, QString keyPrefix, QWidget *parent)
    : QWidget(parent), m_state(state), m_keyPrefix(std::move(keyPrefix))
{ }

QString RecordListPage::viewKey() const
{
    return m_keyPrefix + QString::number(m_reloads);
}

void RecordListPage::reload()
{
    ++m_reloads;
    // m_view must be set before the first reload, as the constructor does not set it.
    m_view->setKey(viewKey());
}

QCoro::Task<> RecordListPage::saveFromDialog(QWidget *dialog, std::optional<QString> id, Create create, Update update)
{
    QPointer<RecordListPage> self(this);
    ApiClient *api = &m_state.api();
    auto editing = list_page_parts::saveFromDialog(
        this, dialog, OverlayOptions { true, 520, 0.9 }, [api, id, create, update](QJsonObject body) {
            // With an id the record is updated, without one it is created.
            return id ? (api->*update)(*id, std::move(body)) : (api->*create)(std::move(body));
        });
    const list_page_parts::Written written = co_await std::move(editing);
    if (self)
        endAction(written);
}

QCoro::Task<> RecordListPage::deleteAfterAsking(QCoro::Task<bool> question, QString id, Delete remove)
{
    QPointer<RecordListPage> self(this);
    ApiClient *api = &m_state.api();
    auto deleting = list_page_parts::deleteAfterAsking(
        this, std::move(question), [api, id, remove] { return (api->*remove)(id); });
    const list_page_parts::Written written = co_await std::move(deleting);
    if (self)
        endAction(written);
}

void RecordListPage::endAction(list_page_parts::Written written)
{
    if (written == list_page_parts::Written::gone)
        return;
    if (written == list_page_parts::Written::done)
        reload();
    emit actionEnded();
}
