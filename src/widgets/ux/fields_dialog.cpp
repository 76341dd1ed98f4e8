/*
 * Builds the frame around a record's fields: title, column, error message and buttons, arranged by
 * a FieldsLook. The constructor prepares m_column, a derived dialog adds its rows through
 * addField(), addRow() or the ready-made fields, and addButtons() finishes the frame. The filling
 * look finishes itself in the constructor; the other two wait for the derived dialog's call. After
 * that, setError() and setSaving() show how a save is going.
 */
#include "widgets/ux/fields_dialog.h"

#include "theme/icons.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/overlay_host.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace kit {

namespace {

// A scroll area as tall as its content wants, and shorter only when the window is.
class FittedScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // Before a widget is set there is nothing to fit, so the ordinary hint applies.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() + QSize(0, 2) : QScrollArea::sizeHint(); }
};

} // namespace

// The fitted look is FieldsLook's defaults as they stand. The filling look overrides some of them,
// so a change to a default it leaves alone, such as `labelGap`, changes both.
FieldsLook FieldsDialog::lookOf(Look look)
{
    FieldsLook values;
    if (look == Look::fitted)
        return values;
    values.column = FieldsLook::Column::filling;
    values.titleSize = 18;
    values.titleName = QStringLiteral("dialogTitle");
    values.titleGap = 14;
    values.fieldMargin = 2;
    values.fieldSpacing = 10;
    values.errorAbove = 6;
    values.errorBelow = 12;
    values.cancelName = QStringLiteral("cancel");
    values.flatCancel = true;
    values.saveName = QStringLiteral("save");
    return values;
}

FieldsDialog::FieldsDialog(const QString &title, Look look, QWidget *parent) : FieldsDialog(title, lookOf(look), parent)
{ }

FieldsDialog::FieldsDialog(const QString &title, const FieldsLook &look, QWidget *parent)
    : QWidget(parent), m_look(look)
{
    const bool plain = look.column == FieldsLook::Column::plain;
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(look.margins);
    // Outside the plain column the layout adds no spacing of its own; each gap is an explicit
    // addSpacing() from the look.
    m_outer->setSpacing(plain ? look.fieldSpacing : 0);
    QLabel *heading = kit::plainLabel(title, look.titleSize, look.titleWeight, this);
    heading->setObjectName(look.titleName);
    heading->setWordWrap(look.titleWraps);
    m_outer->addWidget(heading);
    // The message is created in the constructor for each look, so m_error is never null, even
    // before addButtons().
    const auto makeError = [this, &look] {
        m_error = kit::plainLabel(QString(), look.errorSize, look.errorWeight, this,
            { .colour = QColor::fromRgba(UxColors::red), .wrap = true });
        m_error->setObjectName(look.errorName);
        m_error->hide();
    };
    if (plain) {
        // The fields, the message and the buttons follow in the dialog's own column.
        makeError();
        // Pointing both at the dialog itself lets addField() and addRow() work unchanged. m_scroll
        // stays null in this look.
        m_fields = this;
        m_column = m_outer;
        return;
    }

    m_outer->addSpacing(look.titleGap);
    const bool fitted = look.column == FieldsLook::Column::fitted;
    m_scroll = fitted ? new FittedScroll(this) : new QScrollArea(this);
    if (!fitted)
        m_scroll->setObjectName(QStringLiteral("dialogScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fitted column joins its scroll area once filled, in addButtons(), as the area sizes it then.
    m_fields = new QWidget(fitted ? nullptr : m_scroll);
    m_column = new QVBoxLayout(m_fields);
    m_column->setContentsMargins(look.fieldMargin, look.fieldMargin, look.fieldMargin, look.fieldMargin);
    m_column->setSpacing(look.fieldSpacing);
    if (!fitted)
        m_scroll->setWidget(m_fields);
    // The stretch gives spare height to the fields, not to the title or the buttons.
    m_outer->addWidget(m_scroll, 1);

    makeError();
    m_outer->addSpacing(look.errorAbove);
    m_outer->addWidget(m_error);
    m_outer->addSpacing(look.errorBelow);
    if (!fitted)
        addButtons();
}

// To be called once, after the last field, by fitted and plain dialogs only. A second call would
// make a second pair of buttons, and a filling dialog has had its call from the constructor.
void FieldsDialog::addButtons()
{
    switch (m_look.column) {
    case FieldsLook::Column::fitted:
        // Keeps the rows together at the top when the area is taller than they are.
        m_column->addStretch(1);
        // The scroll area takes ownership here; until now the column's widget had no parent.
        m_scroll->setWidget(m_fields);
        break;
    case FieldsLook::Column::plain:
        // Added only now, so that the message lands below the fields that went into the same
        // layout.
        m_outer->addWidget(m_error);
        break;
    case FieldsLook::Column::filling:
        break;
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(m_look.buttonSpacing);
    actions->addStretch(1);
    const auto close = [this] { OverlayHost::close(this, m_look.cancelResult); };
    if (m_look.flatCancel) {
        auto *button = new QPushButton(m_look.cancelText, this);
        button->setProperty("variant", "text");
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, close);
        m_cancel = button;
    } else {
        m_cancel = new UxButton(
            m_look.cancelText, close, UxButtonVariant::ghost, UxButtonSize::md, UxIcon::None, false, false, this);
    }
    m_cancel->setObjectName(m_look.cancelName);
    // save() is pure virtual here, so it is reached only through a click, once the derived dialog
    // is built.
    m_save = new UxButton(
        m_look.saveText, [this] { save(); }, m_look.saveVariant, m_look.saveSize, m_look.saveIcon, false, false, this);
    m_save->setObjectName(m_look.saveName);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    m_outer->addLayout(actions);
}

// Rows go to the end of the column, so in a plain dialog one added after addButtons() would stand
// below the buttons.
void FieldsDialog::addField(const QString &label, QWidget *field, const QString &hint)
{
    m_column->addWidget(labelled(label, field, m_look.labelGap, hint));
}

QWidget *FieldsDialog::labelled(const QString &label, QWidget *field, int gap, const QString &hint)
{
    // The box takes the field's current parent, read before the field itself moves into the box. A
    // field without a parent gives a box without one, which the caller's layout must then adopt.
    auto *box = new QWidget(field->parentWidget());
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    QLabel *title = kit::fieldLabel(label, box);
    column->addWidget(title);
    field->setParent(box);
    column->addWidget(field);
    if (!hint.isEmpty()) {
        QLabel *line = kit::plainLabel(hint, 11, QFont::Normal, box, { .role = "muted", .wrap = true });
        column->addWidget(line);
    }
    return box;
}

void FieldsDialog::addRow(QWidget *row)
{
    m_column->addWidget(row);
}

QLineEdit *FieldsDialog::textField(
    const QString &objectName, const QString &label, const QString &text, const QString &icon)
{
    auto *edit = new QLineEdit(text, this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    // The icon is passed as a function, so the muted colour is read whenever it runs and not fixed
    // here.
    uxFieldIcon(edit, QLineEdit::LeadingPosition, [icon] { return Icons::icon(icon, uxMutedText(), 18); });
    addField(label, edit);
    return edit;
}

QPlainTextEdit *FieldsDialog::noteField(
    const QString &objectName, const QString &label, const QString &text, int minLines, int maxLines)
{
    auto *edit = new QPlainTextEdit(text, this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    // Tab moves on to the next field instead of typing a tab into the note.
    edit->setTabChangesFocus(true);
    const auto fit = [edit, minLines, maxLines] {
        // A plain text document gives its height in lines, not pixels, wrapped lines included.
        // With limits of 2 and 5, an empty note gets 2 lines and one of 7 gets 5 and scrolls.
        // `minLines` must not exceed `maxLines`.
        const int lines = std::clamp(int(edit->document()->size().height()), minLines, maxLines);
        // The style sheet's padding (10 above and below) and border.
        edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + 2 * 10 + 2 * 2 + 4);
    };
    // With `edit` as the context, the connection ends with the field.
    connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
    // Sets the height for the starting text, without waiting for a change.
    fit();
    addField(label, edit);
    return edit;
}

QAbstractButton *FieldsDialog::activeSwitch(bool on)
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 0);
    line->addWidget(kit::plainLabel(QStringLiteral("فعّال"), 14, QFont::Bold, row), 1);
    auto *toggle = new ToggleSwitch(row);
    toggle->setObjectName(QStringLiteral("isActive"));
    toggle->setAccessibleName(QStringLiteral("فعّال"));
    // Set before the caller has the switch to connect to, so the starting state does not reach it
    // as a change.
    toggle->setChecked(on);
    line->addWidget(toggle);
    addRow(row);
    return toggle;
}

void FieldsDialog::setError(const QString &text)
{
    kit::showError(m_error, text);
}

// Needs both buttons, which are null until addButtons() has run. Each setSaving(true) needs a
// setSaving(false) if the dialog stays open, or cancel remains disabled.
void FieldsDialog::setSaving(bool saving)
{
    m_save->setBusy(saving);
    m_cancel->setEnabled(!saving);
}

} // namespace kit

#include "moc_fields_dialog.cpp"
