#pragma once

// Pages whose content is one column of cards that loads again when pulled down from its top: the
// column centred on a wide window, the muted card of a part with nothing in it, the card that opens its
// record on a click, and the view of an empty list.

#include "widgets/async_view.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_icons.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace pulled_pages {

// A scroll area over a column at most `maxWidth` wide, centred in the page. `column` receives the
// column's layout.
QScrollArea *pageColumn(QVBoxLayout **column, int maxWidth = 760, int bottomPadding = 32);

struct PageColumn {
    QScrollArea *scroll = nullptr;
    // The column's widget, the parent of what goes into it.
    QWidget *box = nullptr;
    QVBoxLayout *column = nullptr;
};

// A scroll area named `name` over a column at most `maxWidth` wide, centred, its parts `spacing` apart.
// Pulling it down from its top runs `reload`. Only the page and the column watch for the pull (they are
// watched before anything goes into them), so a drag that starts on a button or a field stays theirs.
PageColumn pulledColumn(const QString &name, int maxWidth, int spacing, std::function<void()> reload);

// A muted sentence (`textName`) centred in a card (`cardName`): a part of the page with nothing in it.
QWidget *emptyNoteCard(const QString &text, const QString &textName, const QString &cardName);

// A card that runs `onTap` when the left button is released over it.
class TapCard : public kit::UxCard
{
public:
    TapCard(QWidget *content, std::function<void()> onTap);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

using Records = QList<QJsonObject>;

// The view of an empty list, named `name`.
AsyncView<Records>::EmptyFactory namedEmptyState(QString message, kit::UxIcon icon, QString name);

} // namespace pulled_pages
