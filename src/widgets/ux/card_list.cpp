#include "widgets/ux/card_list.h"

#include "widgets/ux/pull_to_refresh.h"

#include <QBoxLayout>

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
    m_layout->addStretch(1);
    setWidget(page);
    m_pull->watchOnly(page);
    m_pull->watchOnly(m_column);
}

void CardList::addCard(QWidget *card)
{
    card->setParent(m_column);
    m_layout->insertWidget(m_layout->count() - 1, card);
    m_cards.append(card);
    m_pull->watchOnly(card);
}

} // namespace kit

#include "moc_card_list.cpp"
