/*
 * Assembles the frames that pages are built from: a back bar, a waiting page and two kinds of
 * vertically scrolling area. The functions keep no state; apart from the waiting page, they hand
 * back the pieces that the caller still has to fill and place.
 */
#include "widgets/ux/ux_form_page.h"

#include "theme/icons.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScrollArea>
#include <QToolButton>

namespace kit {

UxBackBar uxBackBar(QWidget *page, std::function<void()> onBack, UxBackBarStyle style)
{
    UxBackBar made;
    made.bar = new QFrame(page);
    made.bar->setObjectName(QStringLiteral("appBar"));
    made.bar->setAttribute(Qt::WA_StyledBackground);
    made.row = new QHBoxLayout(made.bar);
    made.row->setContentsMargins(8, 6, style == UxBackBarStyle::form ? 8 : 12, 6);
    made.row->setSpacing(8);
    made.back = new QToolButton(made.bar);
    made.back->setObjectName(QStringLiteral("back"));
    // "arrow_forward" points to the reading start under right to left.
    made.back->setIcon(Icons::icon(QStringLiteral("arrow_forward"), Qt::white, 24));
    made.back->setIconSize(QSize(24, 24));
    if (style == UxBackBarStyle::form)
        made.back->setAutoRaise(true);
    made.back->setToolTip(QStringLiteral("رجوع"));
    made.back->setAccessibleName(QStringLiteral("رجوع"));
    // The page is the connection's context, so the handler is dropped when the page is destroyed.
    // onBack must hold a callable, since a click calls it unchecked.
    QObject::connect(made.back, &QToolButton::clicked, page, std::move(onBack));
    made.row->addWidget(made.back);
    return made;
}

QWidget *uxWaitingPage(QWidget *parent)
{
    auto *waiting = new QWidget(parent);
    auto *layout = new QVBoxLayout(waiting);
    layout->addWidget(new Spinner(32, 3, QColor::fromRgba(UxColors::gold), waiting), 0, Qt::AlignCenter);
    return waiting;
}

UxCentredScroll uxCentredScroll(int maxWidth, const QMargins &margins, QWidget *parent)
{
    UxCentredScroll made;
    made.scroll = new QScrollArea(parent);
    made.scroll->setObjectName(QStringLiteral("form"));
    made.scroll->setWidgetResizable(true);
    made.scroll->setFrameShape(QFrame::NoFrame);
    made.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *scrolled = new QWidget(made.scroll);
    auto *centre = new QHBoxLayout(scrolled);
    centre->setContentsMargins(margins);
    made.content = new QWidget(scrolled);
    made.content->setMaximumWidth(maxWidth);
    // Without an alignment the content fills the row up to maxWidth and the rest is shared
    // equally: at 600 in a row of 900, 150 is left on both sides.
    centre->addWidget(made.content, 1);
    // Comes after the layout is in place, an order QScrollArea asks for.
    made.scroll->setWidget(scrolled);
    return made;
}

// The area is made without a parent, so the caller must give it one or delete it. column must not
// be null; it receives the layout, which the content widget owns.
QScrollArea *uxScrollColumn(QVBoxLayout **column, const QMargins &margins, int spacing)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    scroll->setWidget(content);
    *column = layout;
    return scroll;
}

} // namespace kit
