/*
 * Builds the parts of pages whose content is a scrolled column that can be pulled to load again:
 * the column, a note card, a card that answers a tap, and the factories an AsyncView takes for its
 * list and its empty state. The reload function, from the caller or from the view, ends up in a
 * PullToRefresh made on the scroll area.
 */
#include "screens/pulled_pages.h"

#include "widgets/kit/column_parts.h"
#include "widgets/kit/controls.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

namespace pulled_pages {

PageColumn pulledColumn(const QString &name, int maxWidth, int spacing, std::function<void()> reload)
{
    PageColumn page;
    page.scroll = accounting_parts::pageColumn(&page.column, maxWidth);
    page.scroll->setObjectName(name);
    page.column->setSpacing(spacing);
    page.box = page.column->parentWidget();
    new accounting_parts::PullToRefresh(page.scroll, std::move(reload));
    return page;
}

QWidget *emptyNoteCard(const QString &text, const QString &textName, const QString &cardName)
{
    QLabel *note = settings_parts::mutedLabel(text, 13);
    note->setObjectName(textName);
    note->setAlignment(Qt::AlignCenter);
    auto *card = new UxCard(note, QMargins(16, 18, 16, 18));
    card->setObjectName(cardName);
    return card;
}

TapCard::TapCard(QWidget *content, std::function<void()> onTap)
    : UxCard(content, QMargins(12, 12, 12, 12)), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
}

void TapCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the card and released outside does nothing. The empty check
    // matters because calling an empty std::function throws. Nothing of the card is touched after
    // the call.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

AsyncView<Records>::Builder cardListBuilder(
    QWidget *page, QString name, int spacing, std::function<QWidget *(const QJsonObject &record)> card)
{
    return [page = QPointer<QWidget>(page), name, spacing, card](
               const Records &records, std::function<void()> reload) -> QWidget * {
        // The builder can outlive the page; then no list is built and `card` is not called.
        if (!page)
            return nullptr;
        QVBoxLayout *list = nullptr;
        QScrollArea *scroll = accounting_parts::pageColumn(&list, 760, 80);
        scroll->setObjectName(name);
        list->setSpacing(spacing);
        for (const QJsonObject &record : records)
            list->addWidget(card(record));
        // Takes the spare height, so a few cards stay at the top.
        list->addStretch(1);
        new accounting_parts::PullToRefresh(scroll, std::move(reload));
        return scroll;
    };
}

AsyncView<Records>::EmptyFactory namedEmptyState(QString message, UxIcon icon, QString name)
{
    return [message, icon, name] {
        auto *empty = new EmptyState(message, icon);
        empty->setObjectName(name);
        return empty;
    };
}

} // namespace pulled_pages
