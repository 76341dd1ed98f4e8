/*
 * Builds column and row layouts through one template, which replaces the margins the style would
 * supply with zeros and sets the gap between items.
 */
#include "widgets/ux/layout_parts.h"

#include <QBoxLayout>

namespace kit {

namespace {

template<typename Box> Box *bare(QWidget *widget, int spacing)
{
    auto *box = widget ? new Box(widget) : new Box;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

} // namespace

QVBoxLayout *bareColumn(QWidget *widget, int spacing)
{
    return bare<QVBoxLayout>(widget, spacing);
}

QHBoxLayout *bareRow(QWidget *widget, int spacing)
{
    return bare<QHBoxLayout>(widget, spacing);
}

} // namespace kit
