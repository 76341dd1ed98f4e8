#pragma once

// The cards of a list in the server's order, in one centred column that scrolls, pulled down from its
// top to load again.

#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace kit {

class PullToRefresh;

struct CardListShape {
    int maxWidth = 720;
    int spacing = 10;
    // Room under the last card, so a floating button never covers it.
    int footer = 88;
    // Room above the first card.
    int top = 12;
};

class CardList : public QScrollArea
{
    Q_OBJECT

public:
    explicit CardList(std::function<void()> reload, CardListShape shape = {}, QWidget *parent = nullptr);

    // Adds `card` under the others; the pull watches the card itself, not what is in it. `recordId` names
    // the record it shows, so the keyboard finds it again after the list is loaded anew.
    void addCard(QWidget *card, const QString &recordId = {});
    // The cards in their order.
    QList<QWidget *> cards() const { return m_cards; }
    // What the card at `index` shows: its record's id, else its accessible name, else its texts.
    QString recordOf(int index) const;
    // The index of the card that holds `widget` (or is it), -1 for none.
    int cardHolding(const QWidget *widget) const;

protected:
    PullToRefresh *pull() const { return m_pull; }

private:
    PullToRefresh *m_pull;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QList<QWidget *> m_cards;
    QList<QString> m_recordIds;
};

} // namespace kit
