/*
 * Builds the parts of a scrolling page with one centred column: the scroll area, the pull that
 * reloads it, a note card, a clickable card and an empty view. pulledColumn() builds on
 * pageColumn() and attaches the pull while the column is still empty; callers then add their cards
 * to the returned layout.
 */
#include "widgets/parts/pulled_pages.h"

#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

using namespace kit;

namespace pulled_pages {

QScrollArea *pageColumn(QVBoxLayout **column, int maxWidth, int bottomPadding)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("accountingPage"));
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, bottomPadding);
    auto *box = new QWidget(page);
    box->setMaximumWidth(maxWidth);
    // The maximum width leaves the spare room at both sides: in a page 1000 wide, the margins
    // leave 968, so a 760 box starts at x = 120.
    centre->addWidget(box, 1);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    scroll->setWidget(page);
    *column = layout;
    return scroll;
}

PageColumn pulledColumn(const QString &name, int maxWidth, int spacing, std::function<void()> reload)
{
    PageColumn page;
    page.scroll = pageColumn(&page.column, maxWidth);
    page.scroll->setObjectName(name);
    page.column->setSpacing(spacing);
    // The layout was installed on the box, so its parent widget is that box.
    page.box = page.column->parentWidget();
    new PullToRefresh(page.scroll, std::move(reload));
    return page;
}

QWidget *emptyNoteCard(const QString &text, const QString &textName, const QString &cardName)
{
    auto *note = new QLabel(text);
    note->setTextFormat(Qt::PlainText);
    note->setFont(uxFont(13));
    note->setProperty("role", "muted");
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
    // A press that is dragged off the card and released outside does nothing, and an empty `onTap`
    // is allowed.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

AsyncView<Records>::EmptyFactory namedEmptyState(QString message, UxIcon icon, QString name)
{
    // The texts are captured by value, so the factory can run long after this call and makes a new
    // widget each time.
    return [message, icon, name] {
        auto *empty = new EmptyState(message, icon);
        empty->setObjectName(name);
        return empty;
    };
}

} // namespace pulled_pages
