#pragma once

// What the WhatsApp pages that list the company's records (the providers' configurations and the
// message templates) share: the column of cards, the cards, the "new" button, the list's view and the
// question before a delete.

#include "widgets/async_view.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/ux_icons.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class AppState;
class QHBoxLayout;
class QVBoxLayout;

namespace kit {
class UxButton;
} // namespace kit

namespace whatsapp_list_parts {

// The column of the records' cards, with room under the last one for the floating button.
constexpr kit::CardListShape kCardListShape { .maxWidth = 760, .spacing = 8, .footer = 96, .top = 16 };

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

using RecordView = AsyncView<QList<QJsonObject>>;

// A page of the company's records of one kind: the list's view, shown again in place by refresh() after
// the page's own write, the "new" button floating over it, and the page's frame with its title and
// actions.
class ListPage : public QWidget
{
public:
    RecordView *view() const { return m_view; }
    kit::UxButton *addButton() const { return m_addButton; }
    void refresh();

protected:
    // The view's key is `keyPrefix`.
    ListPage(AppState &state, QString keyPrefix, QWidget *parent);

    struct Frame {
        QString title;
        // The view's object name; `load` gives the records, `builder` shows them, `empty` when there
        // are none.
        QString viewName;
        RecordView::Loader load;
        RecordView::Builder builder;
        RecordView::EmptyFactory empty;
        // The "new" button: its label, its object name and what it runs.
        QString addLabel;
        QString addName;
        std::function<void()> add;
        // The frame's buttons beside the title.
        QList<QWidget *> actions;
    };
    void fillPage(Frame frame);

    AppState &m_state;

private:
    QString m_keyPrefix;
    RecordView *m_view = nullptr;
    kit::UxButton *m_addButton = nullptr;
};

// Asks `title` whether the record named by its "name" goes for good; no when the page has no window.
QCoro::Task<bool> askDeleteForGood(QWidget *page, QString title, QJsonObject record);

} // namespace whatsapp_list_parts
