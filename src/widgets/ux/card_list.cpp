/*
 * Stacks cards in a column of limited width inside a scroll area and answers which card holds a
 * widget and what record it shows. Each card is added to the layout, to the list of cards and to
 * the list of record ids in one step, so the same index is good for all three. Looking up a card
 * with cardHolding() and then naming it with recordOf() relies on that.
 */
#include "widgets/ux/card_list.h"

#include "widgets/ux/pull_to_refresh.h"

#include <QBoxLayout>
#include <QLabel>

namespace kit {

CardList::CardList(std::function<void()> reload, CardListShape shape, QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pull = new PullToRefresh(this, std::move(reload));
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, shape.top, 16, shape.footer);
    m_column = new QWidget(page);
    m_column->setMaximumWidth(shape.maxWidth);
    centre->addWidget(m_column, 1);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(shape.spacing);
    // The stretch stays the last item and takes the spare height, so a few cards keep to the top.
    m_layout->addStretch(1);
    setWidget(page);
    m_pull->watchOnly(page);
    m_pull->watchOnly(m_column);
}

void CardList::addCard(QWidget *card, const QString &recordId)
{
    card->setParent(m_column);
    // Inserts just before the stretch: with two cards the layout counts 3 items, so the new one
    // goes to index 2.
    m_layout->insertWidget(m_layout->count() - 1, card);
    m_cards.append(card);
    m_recordIds.append(recordId);
    m_pull->watchOnly(card);
}

QString CardList::recordOf(int index) const
{
    if (index < 0 || index >= m_cards.size())
        return {};
    if (!m_recordIds[index].isEmpty())
        return m_recordIds[index];
    const QWidget *card = m_cards[index];
    if (!card->accessibleName().isEmpty())
        return card->accessibleName();
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

int CardList::cardHolding(const QWidget *widget) const
{
    for (int i = 0; i < m_cards.size(); ++i) {
        if (widget && (m_cards[i] == widget || m_cards[i]->isAncestorOf(widget)))
            return i;
    }
    return -1;
}

} // namespace kit

#include "moc_card_list.cpp"
