/*
 * Builds the list views, page frames, cards, buttons and menus of record pages, and runs their
 * save and delete round trips. A loader fetches the records and a builder turns them into cards. A
 * save or a delete first waits for the user's answer, sends only after a body or a yes, and
 * reports the end as a Written value. The functions share no state; what may outlive a page holds
 * a guarded pointer to it or is connected with an object that ends the connection.
 */
#include "widgets/parts/list_page_parts.h"

#include "data/api_client.h"
#include "theme/icons.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/elided_line.h"
#include "widgets/ux/extended_fab.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QPainter>
#include <QToolButton>

using namespace kit;

namespace list_page_parts {

// The loader keeps the bare client pointer, so the client has to outlive it. Each call starts a
// new request.
RecordView::Loader loadAll(ApiClient *api, QCoro::Task<RecordList> (ApiClient::*list)())
{
    return [api, list]() -> QCoro::Task<RecordList> {
        auto request = (api->*list)();
        co_return co_await std::move(request);
    };
}

RecordView *recordListView(AppState &state, QString key, RecordView::Loader load, RecordView::Builder builder,
    const QString &emptyText, UxIcon emptyIcon, QWidget *parent)
{
    RecordView::Options options;
    options.key = std::move(key);
    options.load = std::move(load);
    options.builder = std::move(builder);
    // Captures copies, because the view calls this later, when the caller's string may be gone.
    options.empty = [emptyText, emptyIcon] { return new EmptyState(emptyText, emptyIcon); };
    options.isEmpty = [](const RecordList &records) { return records.isEmpty(); };
    return new RecordView(state, std::move(options), parent);
}

// The page must not have a layout yet, since a widget takes only one. The button is made without a
// parent and handed to the scaffold.
void fillSectionPage(QWidget *page, AppState &state, AppSection section, const QString &title, QWidget *body,
    const QString &addLabel, const QString &addIcon, const QString &addName, std::function<void()> add)
{
    auto *fab = new ExtendedFab(addLabel, addIcon);
    fab->setObjectName(addName);
    // With the page as context, the connection ends when the page is destroyed, so `add` does not
    // run after it.
    QObject::connect(fab, &QAbstractButton::clicked, page, std::move(add));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, section, title, body, {}, fab));
}

namespace {
// Covers only what can happen once something was sent; cancelled and gone are returned by the
// callers before that.
Written written(Sent sent)
{
    switch (sent) {
    case Sent::done:
        return Written::done;
    case Sent::serverMayHold:
        return Written::serverMayHold;
    case Sent::failed:
        break;
    }
    return Written::failed;
}
} // namespace

// Whether the result holds a value tells an edit from a new record. A record without an "id" still
// counts as an edit: textOf then gets an undefined value, and its text is returned.
std::optional<QString> idOf(const std::optional<QJsonObject> &record, QString (*textOf)(const QJsonValue &))
{
    if (!record)
        return std::nullopt;
    return textOf(record->value(QStringLiteral("id")));
}

// Takes over the dialog in every case: it goes to the navigator, or is deleted here when there is
// none, as nothing else would free it.
PageTask<Written> saveFromDialog(QWidget *page, QWidget *dialog, OverlayOptions overlay,
    std::function<QCoro::Task<QJsonObject>(QJsonObject body)> send)
{
    RootNavigator *navigator = RootNavigator::of(page);
    if (!navigator) {
        delete dialog;
        co_return Written::gone;
    }
    auto asking = awaitRoute<QJsonObject>(navigator->showDialog(dialog, overlay));
    const std::optional<QJsonObject> body = co_await std::move(asking);
    // The route closed without a body, so `send` is never called.
    if (!body)
        co_return Written::cancelled;
    // `send` is a parameter held by value, so it stays alive in this coroutine's frame while its
    // task runs. A coroutine lambda inside it reads its captures from there.
    auto sending = sendOrSayFailure(page, send(*body));
    const Sent sent = co_await std::move(sending);
    co_return written(sent);
}

// The question comes in as a task, so the wording and the dialog are the caller's affair; `send`
// is called only after a yes.
PageTask<Written> deleteAfterAsking(QWidget *page, QCoro::Task<bool> question, std::function<QCoro::Task<>()> send)
{
    const bool yes = co_await std::move(question);
    if (!yes)
        co_return Written::cancelled;
    auto sending = sendOrSayFailure(page, send());
    const Sent sent = co_await std::move(sending);
    co_return written(sent);
}

RecordView::Builder cardListBuilder(QObject *page, const QString &listName,
    std::function<QWidget *(const QJsonObject &record)> card, kit::CardListShape shape)
{
    QPointer<QObject> alive(page);
    // The builder may be called after the page has gone, and `card` may depend on the page, so
    // that is checked before a card is made.
    return [alive, listName, card, shape](const RecordList &records, std::function<void()> reload) -> QWidget * {
        if (!alive)
            return nullptr;
        auto *list = new CardList(std::move(reload), shape);
        list->setObjectName(listName);
        // Cards keep the order of the records, and each is added together with its record's id as
        // text.
        for (const QJsonObject &record : records)
            list->addCard(card(record), customer_view::textOf(record.value(QStringLiteral("id"))));
        return list;
    };
}

CardTile::CardTile(QString icon, std::function<QColor()> fill, std::function<QColor()> ink, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_fill(std::move(fill)), m_ink(std::move(ink))
{
    // 44 less the 10 pixel inset on both sides in paintEvent() leaves 24, the size the icon is
    // asked for; change these together or the icon is scaled.
    setFixedSize(44, 44);
}

void CardTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill());
    // The half pixel inset keeps the smoothed edge inside the widget, where it would otherwise be
    // clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.drawPixmap(rect().adjusted(10, 10, -10, -10), Icons::pixmap(m_icon, m_ink(), 24, devicePixelRatioF()));
}

// Expects a holder without a layout. Adding the card to the layout makes the holder its parent,
// which then owns it.
void fillListCard(QWidget *holder, QWidget *content, const QString &boxName, const QString &accessibleName,
    std::function<void()> open)
{
    auto *card = new UxCard(content, QMargins(16, 12, 8, 12), std::nullopt, std::nullopt, false, std::move(open));
    card->setObjectName(boxName);
    card->setAccessibleName(accessibleName);
    card->setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

QToolButton *cardActionButton(CardAction action, const QString &name, std::function<void()> run, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    // The same size is used to make the icon and for setIconSize(), so the two agree.
    const int size = action == CardAction::more ? 22 : 20;
    switch (action) {
    case CardAction::edit:
        button->setAccessibleName(QStringLiteral("تعديل"));
        button->setToolTip(QStringLiteral("تعديل"));
        break;
    case CardAction::more:
        button->setAccessibleName(QStringLiteral("خيارات"));
        button->setToolTip(QStringLiteral("خيارات"));
        break;
    case CardAction::remove:
        button->setAccessibleName(QStringLiteral("حذف"));
        button->setToolTip(QStringLiteral("حذف"));
        break;
    }
    // The colours are read inside the callback and not captured, so each run picks up the look of
    // that moment.
    uxFollowTheme(button, [button, action, size] {
        switch (action) {
        case CardAction::edit:
            button->setIcon(Icons::icon(QStringLiteral("edit"), uxMutedText(), size));
            break;
        case CardAction::more:
            button->setIcon(Icons::icon(QStringLiteral("more_vert"), uxMutedText(), size));
            break;
        case CardAction::remove:
            button->setIcon(Icons::icon(QStringLiteral("delete_outline"), QColor::fromRgba(UxColors::red), size));
            break;
        }
    });
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The button is its own context, so this connection guards nothing else: `run` has to check
    // whatever it captured.
    QObject::connect(button, &QToolButton::clicked, button, std::move(run));
    return button;
}

namespace detail {

// Deleting a null pointer does nothing, so the first call needs no special case. A guarded pointer
// also turns null when the owner has already deleted the menu. Pointers to the earlier menu or its
// actions are invalid after this call.
QMenu *replaceMenu(QPointer<QMenu> &menu, QWidget *owner, const QString &menuName)
{
    delete menu;
    menu = new QMenu(owner);
    menu->setObjectName(menuName);
    return menu;
}

// The value in the action's data identifies the entry apart from its translated label. The icon's
// colour is fixed here, at the time the menu is built. The connection ends with `owner`, not only
// with the menu.
void addMenuEntry(QMenu *menu, QWidget *owner, const QString &label, const QString &icon, const QString &value,
    std::function<void()> run)
{
    QAction *entry = menu->addAction(Icons::icon(icon, uxOnSurface()), label);
    entry->setData(value);
    QObject::connect(entry, &QAction::triggered, owner, std::move(run));
}

} // namespace detail

} // namespace list_page_parts
