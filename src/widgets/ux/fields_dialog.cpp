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
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() + QSize(0, 2) : QScrollArea::sizeHint(); }
};

// What sets the two looks apart.
struct LookValues {
    int titleSize;
    int titleGap;
    int fieldMargin;
    int fieldSpacing;
    // Above and below the red message; both stand while it is hidden.
    int errorAbove;
    int errorBelow;
};

LookValues valuesOf(FieldsDialog::Look look)
{
    if (look == FieldsDialog::Look::fitted)
        return { 17, 12, 0, 6, 12, 0 };
    return { 18, 14, 2, 10, 6, 12 };
}

} // namespace

FieldsDialog::FieldsDialog(const QString &title, Look look, QWidget *parent) : QWidget(parent), m_look(look)
{
    const bool fitted = look == Look::fitted;
    const LookValues values = valuesOf(look);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    QLabel *heading = kit::plainLabel(title, values.titleSize, QFont::ExtraBold, this);
    if (!fitted)
        heading->setObjectName(QStringLiteral("dialogTitle"));
    m_outer->addWidget(heading);
    m_outer->addSpacing(values.titleGap);

    m_scroll = fitted ? new FittedScroll(this) : new QScrollArea(this);
    if (!fitted)
        m_scroll->setObjectName(QStringLiteral("dialogScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fitted column joins its scroll area once filled, in addButtons(), as the area sizes it then.
    m_fields = new QWidget(fitted ? nullptr : m_scroll);
    m_column = new QVBoxLayout(m_fields);
    m_column->setContentsMargins(values.fieldMargin, values.fieldMargin, values.fieldMargin, values.fieldMargin);
    m_column->setSpacing(values.fieldSpacing);
    if (!fitted)
        m_scroll->setWidget(m_fields);
    m_outer->addWidget(m_scroll, 1);

    m_error = kit::plainLabel(
        QString(), 12, QFont::Bold, this, { .colour = QColor::fromRgba(UxColors::red), .wrap = true });
    m_error->setObjectName(QStringLiteral("dialogError"));
    m_error->hide();
    m_outer->addSpacing(values.errorAbove);
    m_outer->addWidget(m_error);
    m_outer->addSpacing(values.errorBelow);
    if (!fitted)
        addButtons();
}

void FieldsDialog::addButtons()
{
    const bool fitted = m_look == Look::fitted;
    if (fitted) {
        m_column->addStretch(1);
        m_scroll->setWidget(m_fields);
    }
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    QWidget *cancel = nullptr;
    const auto close = [this] { OverlayHost::close(this); };
    if (fitted) {
        cancel = new UxButton(
            QStringLiteral("إلغاء"), close, UxButtonVariant::ghost, UxButtonSize::md, UxIcon::None, false, false, this);
    } else {
        auto *button = new QPushButton(QStringLiteral("إلغاء"), this);
        button->setProperty("variant", "text");
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, close);
        cancel = button;
    }
    cancel->setObjectName(fitted ? QStringLiteral("cancelButton") : QStringLiteral("cancel"));
    auto *saveButton = new UxButton(
        QStringLiteral("حفظ"), [this] { save(); }, UxButtonVariant::cta, UxButtonSize::md, UxIcon::Check, false, false,
        this);
    saveButton->setObjectName(fitted ? QStringLiteral("saveButton") : QStringLiteral("save"));
    actions->addWidget(cancel);
    actions->addWidget(saveButton);
    m_outer->addLayout(actions);
}

void FieldsDialog::addField(const QString &label, QWidget *field, const QString &hint)
{
    auto *box = new QWidget(field->parentWidget());
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *title = kit::fieldLabel(label, box);
    column->addWidget(title);
    field->setParent(box);
    column->addWidget(field);
    if (!hint.isEmpty()) {
        QLabel *line = kit::plainLabel(hint, 11, QFont::Normal, box, { .role = "muted", .wrap = true });
        column->addWidget(line);
    }
    m_column->addWidget(box);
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
    edit->setTabChangesFocus(true);
    const auto fit = [edit, minLines, maxLines] {
        const int lines = std::clamp(int(edit->document()->size().height()), minLines, maxLines);
        // The style sheet's padding (10 above and below) and border.
        edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + 2 * 10 + 2 * 2 + 4);
    };
    connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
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
    auto *toggle = new kit::ToggleSwitch(row);
    toggle->setObjectName(QStringLiteral("isActive"));
    toggle->setAccessibleName(QStringLiteral("فعّال"));
    toggle->setChecked(on);
    line->addWidget(toggle);
    addRow(row);
    return toggle;
}

void FieldsDialog::setError(const QString &text)
{
    kit::showError(m_error, text);
}

} // namespace kit

#include "moc_fields_dialog.cpp"
