/*
 * Joins a list view to the writes made from its page. fillPage() has to run first, since it
 * creates the view that reload() and refresh() use without a check. Saving and deleting each wait
 * for a shared helper and pass its outcome to endAction(), which decides whether to refresh and
 * signal.
 */
#include "widgets/parts/record_list_page.h"

#include "data/api_client.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/parts/ledger_sheet.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/layout_parts.h"

#include <QBoxLayout>

using namespace kit;

namespace parts {

RecordListPage::RecordListPage(AppState &state, QString keyPrefix, RecordKinds follows, QWidget *parent)
    : QWidget(parent), m_state(state), m_keyPrefix(std::move(keyPrefix)), m_follows(follows)
{ }

// A prefix "orders-" gives "orders-0", then "orders-1" after one reload. An override has to vary
// with reloadCount() too, or reload() would hand the view the key it already has.
QString RecordListPage::viewKey() const
{
    return m_keyPrefix + QString::number(m_reloads);
}

void RecordListPage::fillPage(Section section)
{
    m_view = list_page_parts::recordListView(
        m_state, viewKey(), std::move(section.load), std::move(section.builder), section.emptyText, section.emptyIcon);
    m_view->follow(m_follows);
    if (!section.viewName.isEmpty())
        m_view->setObjectName(section.viewName);
    QWidget *body = m_view;
    if (section.above) {
        body = new QWidget;
        QVBoxLayout *column = bareColumn(body, 0);
        column->addWidget(section.above);
        // The stretch gives the list all the height that the widget above it leaves.
        column->addWidget(m_view, 1);
    }
    list_page_parts::fillSectionPage(this, m_state, section.section, section.title, body, section.addLabel,
        section.addIcon, section.addName, std::move(section.add));
}

void RecordListPage::reload()
{
    // The count goes up before the key is built, otherwise the view would get its old key.
    ++m_reloads;
    m_view->setKey(viewKey());
}

void RecordListPage::refresh()
{
    m_view->refresh();
}

PageTask<> RecordListPage::saveFromDialog(QWidget *dialog, std::optional<QString> id, Create create, Update update)
{
    ApiClient *api = &m_state.api();
    auto editing = list_page_parts::saveFromDialog(
        this, dialog, OverlayOptions { true, 520, 0.9 }, [api, id, create, update](QJsonObject body) {
            // The presence of an id picks the call: with one the record is updated, without one it
            // is created. The member pointers let each page supply its own pair of client calls.
            return id ? (api->*update)(*id, std::move(body)) : (api->*create)(std::move(body));
        });
    const list_page_parts::Written written = co_await std::move(editing);
    endAction(written);
}

PageTask<> RecordListPage::deleteAfterAsking(QCoro::Task<bool> question, QString id, Delete remove)
{
    ApiClient *api = &m_state.api();
    auto deleting = list_page_parts::deleteAfterAsking(
        this, std::move(question), [api, id, remove] { return (api->*remove)(id); });
    const list_page_parts::Written written = co_await std::move(deleting);
    endAction(written);
}

void RecordListPage::openLedger(QString id, QString kind, QString name)
{
    spawn(
        showLedgerSheet(this, std::move(id), std::move(kind), std::move(name)), m_keyPrefix + QStringLiteral("ledger"));
}

void RecordListPage::endAction(list_page_parts::Written written)
{
    // On this outcome nothing more is done with the page: no refresh and no signal.
    if (written == list_page_parts::Written::gone)
        return;
    // After an outcome that is not known the list shows whether the server has the record.
    if (list_page_parts::mayHaveChanged(written))
        refresh();
    emit actionEnded();
}

CardList *CardListPage::shown() const
{
    return list_page_parts::shownContent<CardList>(m_view);
}

} // namespace parts
