#pragma once

// What the back-office pages that list the company's records of one kind share: the list's view, the
// section frame with its "new" button, the add-or-edit dialog's frame and its round trip, the delete
// question's round trip, the card lists' parts, and the contacts' row menu.

#include "services/customer_view.h"
#include "utils/async.h"
#include "widgets/app_sections.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/contact_parts.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ApiClient;
class AppState;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace list_page_parts {

using RecordList = QList<QJsonObject>;
using RecordView = AsyncView<RecordList>;

// Loads every record through `list`, a method of the client that takes no filter.
RecordView::Loader loadAll(ApiClient *api, QCoro::Task<RecordList> (ApiClient::*list)());

// The view of a list the server gives: `emptyText` over `emptyIcon` when it holds nothing, otherwise
// what `builder` makes of it.
RecordView *recordListView(AppState &state, QString key, RecordView::Loader load, RecordView::Builder builder,
    const QString &emptyText, kit::UxIcon emptyIcon, QWidget *parent = nullptr);

// Fills `page` with the section's frame around `body`, with the extended "new" button (`addLabel` beside
// the Material icon `addIcon`, named `addName`) floating over it and running `add`.
void fillSectionPage(QWidget *page, AppState &state, AppSection section, const QString &title, QWidget *body,
    const QString &addLabel, const QString &addIcon, const QString &addName, std::function<void()> add);

// What a page's loaded list shows when the view shows it, else none.
template<typename Content> Content *shownContent(const AsyncViewBase *view)
{
    if (view->phase() != AsyncViewBase::Phase::content)
        return nullptr;
    return qobject_cast<Content *>(view->content());
}

// Opens `page`'s dialog for `record` (none: a new one) while the page stands; `what` names it in the log.
template<typename Page> std::function<void()> editAction(Page *page, std::optional<QJsonObject> record, QString what)
{
    return [self = QPointer<Page>(page), record, what] {
        if (self)
            spawn(self->addOrEdit(record), what);
    };
}
// Asks `page`'s delete question for `record`, and deletes it, while the page stands.
template<typename Page> std::function<void()> deleteAction(Page *page, QJsonObject record, QString what)
{
    return [self = QPointer<Page>(page), record, what] {
        if (self)
            spawn(self->remove(record), what);
    };
}

// The id of the record an edit starts from, read by the area's `textOf`; none for a new record.
std::optional<QString> idOf(const std::optional<QJsonObject> &record, QString (*textOf)(const QJsonValue &));

// How the write of a dialog or of a question ended.
enum class Written {
    gone, // the page is in no window to ask in: nothing was asked
    cancelled, // the dialog closed without a body, or the answer was no
    failed, // the server did not take it; the window's bar said why
    // The server holds it without its answer read, had made it before (a replay), or may hold it (no
    // definite answer came); the window's bar said which.
    serverMayHold,
    done,
};

// Whether the server may hold something new after the write: the page shows it again.
inline bool mayHaveChanged(Written written)
{
    return written == Written::done || written == Written::serverMayHold;
}

// Shows `dialog` over `page` (a route that closes with the record's body, or with nothing) and sends
// its body through `send`. It stops with the page: once the page has gone nothing more is sent.
PageTask<Written> saveFromDialog(QWidget *page, QWidget *dialog, kit::OverlayOptions overlay,
    std::function<QCoro::Task<QJsonObject>(QJsonObject body)> send);
// Awaits the delete `question` asked over `page`; on yes, sends the delete. It stops with the page.
PageTask<Written> deleteAfterAsking(QWidget *page, QCoro::Task<bool> question, std::function<QCoro::Task<>()> send);

// The loaded cards of a list, in one centred column that scrolls and reloads when pulled down: one
// card a record, made by `card`. `page` gone, it makes nothing.
RecordView::Builder cardListBuilder(QObject *page, const QString &listName,
    std::function<QWidget *(const QJsonObject &record)> card, kit::CardListShape shape = {});
// The rounded square at the start of a list's card, with a Material icon in its middle. Its colours are
// asked for at every paint, so they follow a change of look.
class CardTile : public QWidget
{
public:
    CardTile(QString icon, std::function<QColor()> fill, std::function<QColor()> ink, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    std::function<QColor()> m_fill;
    std::function<QColor()> m_ink;
};
// Puts `content` in the card of a list inside `holder`, named `boxName` and read out as `accessibleName`;
// a tap anywhere on it runs `open`.
void fillListCard(QWidget *holder, QWidget *content, const QString &boxName, const QString &accessibleName,
    std::function<void()> open);

// The flat button at the end of a list's card.
enum class CardAction {
    edit, // "تعديل"
    more, // "خيارات"
    remove, // "حذف", in red
};
QToolButton *cardActionButton(CardAction action, const QString &name, std::function<void()> run, QWidget *parent);

namespace detail {
// A new menu in `menu`'s place (the older one is deleted).
QMenu *replaceMenu(QPointer<QMenu> &menu, QWidget *owner, const QString &menuName);
void addMenuEntry(QMenu *menu, QWidget *owner, const QString &label, const QString &icon, const QString &value,
    std::function<void()> run);
} // namespace detail

// The loaded contacts as one list: a tap on a row runs `page`'s tapRow, its menu button pops up
// `page`'s rowMenu. `page` gone, it makes nothing.
template<typename Page>
AsyncView<QList<QJsonObject>>::Builder contactListBuilder(Page *page, kit::ContactListView::Look look)
{
    QPointer<Page> self(page);
    return [self, look](const QList<QJsonObject> &records, std::function<void()> reload) -> QWidget * {
        if (!self)
            return nullptr;
        auto *shown = new kit::ContactListView(records, look, std::move(reload));
        QObject::connect(shown, &kit::ContactListView::tapped, self, [self](int row) { self->tapRow(row); });
        QObject::connect(shown, &kit::ContactListView::menuRequested, self, [self](int row, QPoint at) {
            if (QMenu *menu = self->rowMenu(row))
                menu->popup(at);
        });
        return shown;
    };
}

// The menu of a contact's row, in `menu`'s place: "كشف الحساب" (the `ledgerKind` account statement, opened
// through the page's openLedger), "تعديل" and "حذف", with "ledger", "edit" and "delete" in their actions'
// data. `area` names the page in the log.
template<typename Page>
QMenu *contactRowMenu(Page *page, QPointer<QMenu> &menu, const QString &menuName, const QJsonObject &contact,
    const QString &ledgerKind, const QString &area)
{
    QMenu *shown = detail::replaceMenu(menu, page, menuName);
    QPointer<Page> self(page);
    detail::addMenuEntry(shown, page, QStringLiteral("كشف الحساب"), QStringLiteral("receipt_long"),
        QStringLiteral("ledger"), [self, contact, ledgerKind] {
            if (self)
                self->openLedger(customer_view::textOf(contact.value(QStringLiteral("id"))), ledgerKind,
                    customer_view::nameOrDash(contact));
        });
    detail::addMenuEntry(shown, page, QStringLiteral("تعديل"), QStringLiteral("edit"), QStringLiteral("edit"),
        editAction(page, contact, area + QStringLiteral(": edit")));
    detail::addMenuEntry(shown, page, QStringLiteral("حذف"), QStringLiteral("delete"), QStringLiteral("delete"),
        deleteAction(page, contact, area + QStringLiteral(": delete")));
    return shown;
}

} // namespace list_page_parts
