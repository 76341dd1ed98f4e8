#pragma once

// A list of cards (staff, branches, vehicles, deliveries), the cards in the server's order in one
// centred column that scrolls, pulled down from its top to load again; and a muted line that elides.

#include <QLabel>
#include <QScrollArea>

#include <functional>
#include <optional>

class QVBoxLayout;

class StaffCardList : public QScrollArea
{
    Q_OBJECT

public:
    explicit StaffCardList(std::function<void()> reload, QWidget *parent = nullptr);

    void addCard(QWidget *card);
    // The cards in their order.
    QList<QWidget *> cards() const { return m_cards; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_reload;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QList<QWidget *> m_cards;
    std::optional<int> m_pullFrom;
};

// One line of plain text in the muted colour, cut with an ellipsis where it does not fit, starting at
// the reading start whatever the text's own direction.
class ElidedLine : public QLabel
{
    Q_OBJECT

public:
    ElidedLine(const QString &text, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_full;
};
