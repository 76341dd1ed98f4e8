#pragma once

// What the WhatsApp pages that list the company's records (the providers' configurations and the
// message templates) share: the column of cards, the cards, the "new" button, the list's view and the
// question before a delete.

#include "widgets/async_view.h"
#include "widgets/ux/ux_icons.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class AppState;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class UxButton;

namespace whatsapp_list_parts {

// The loaded records as cards in one centred column with room under the last one for the floating
// button, loaded again when pulled down; `emptyText` over `emptyIcon` when there are none.
QWidget *cardColumn(const QList<QJsonObject> &records, const QString &listName, const QString &emptyText,
    UxIcon emptyIcon, const QString &emptyName, const std::function<QWidget *(const QJsonObject &)> &card,
    std::function<void()> reload);

// A record's card as it is built: a row whose reading start is a column of texts.
struct CardParts {
    QWidget *content;
    QHBoxLayout *row;
    QVBoxLayout *texts;
};
CardParts startCard();
// Ends the card: a red bin named `deleteName` after the texts runs `remove`; a tap elsewhere runs `open`.
QWidget *finishCard(const CardParts &parts, const QString &deleteName, const QString &cardName,
    std::function<void()> remove, std::function<void()> open);

// The page's "new" button (`label`, named `name`), running `add`.
UxButton *addButton(const QString &label, const QString &name, std::function<void()> add);

// The list's view: `load` gives the records, `builder` shows them.
AsyncView<QList<QJsonObject>> *listView(AppState &state, const QString &key, const QString &name,
    AsyncView<QList<QJsonObject>>::Loader load, AsyncView<QList<QJsonObject>>::Builder builder);

// Asks `title` whether the record named by its "name" goes for good; no when the page has no window.
QCoro::Task<bool> askDeleteForGood(QWidget *page, QString title, QJsonObject record);

} // namespace whatsapp_list_parts
