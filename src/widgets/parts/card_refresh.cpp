#include "widgets/parts/card_refresh.h"

#include <QBoxLayout>

namespace parts::detail {

PartPlace partPlace(QBoxLayout *layout)
{
    auto *anchor = new QWidget;
    anchor->hide();
    layout->addWidget(anchor);
    return { layout, anchor, {} };
}

void showPart(PartPlace &place, const QList<QWidget *> &made)
{
    if (!place.layout || !place.anchor) {
        qDeleteAll(made);
        return;
    }
    for (const QPointer<QWidget> &old : std::as_const(place.widgets)) {
        if (!old)
            continue;
        place.layout->removeWidget(old);
        // Out of the page at once, so that nothing finds the old widget while it waits for its deletion.
        old->setParent(nullptr);
        old->deleteLater();
    }
    place.widgets.clear();
    int at = place.layout->indexOf(place.anchor) + 1;
    for (QWidget *widget : made) {
        place.layout->insertWidget(at++, widget);
        place.widgets.append(widget);
    }
}

} // namespace parts::detail
