#include "widgets/parts/card_refresh.h"

#include <QBoxLayout>
#include <QSignalBlocker>

namespace parts {

void CardFields::add(const void *key, Read read, Show show)
{
    m_fields.append({ key, std::move(read), std::move(show), {}, false });
}

void CardFields::add(QLineEdit *edit)
{
    add(
        edit, [edit] { return QVariant(edit->text()); },
        [edit](const QVariant &value) {
            // Left as it is when it already shows the value: setting it would move the cursor to the end.
            if (edit->text() != value.toString())
                edit->setText(value.toString());
        });
}

void CardFields::add(QAbstractButton *toggle)
{
    add(
        toggle, [toggle] { return QVariant(toggle->isChecked()); },
        [toggle](const QVariant &value) {
            const QSignalBlocker block(toggle);
            toggle->setChecked(value.toBool());
            toggle->update();
        });
}

CardFields::Field *CardFields::find(const void *key)
{
    for (Field &field : m_fields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

void CardFields::fill(const void *key, const QVariant &value)
{
    Field *field = find(key);
    Q_ASSERT(field);
    if (!field)
        return;
    const bool changed = field->everFilled && field->read() != field->filled;
    field->filled = value;
    field->everFilled = true;
    if (m_keepChanged && changed)
        return;
    field->show(value);
}

} // namespace parts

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
        // Shown now, not a turn later as the layout would: laid out meanwhile without it, the page
        // would be shorter for a moment and its scroll pulled up for good.
        if (!(widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden()))
            widget->show();
    }
}

} // namespace parts::detail
