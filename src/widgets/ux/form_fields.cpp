/*
 * Builds labelled form fields around Qt editors and gives them a common way to set, read and check
 * their content. Field stacks the caption, the editor and optional hint and error lines; its
 * subclasses create the editor, hand it to Field and keep a typed pointer to it. FormBinding in
 * the header reads typed fields through text() and listens to the user's changes in drop-downs and
 * switches. For that reason select() and setOn() block signals, while setText() on the text fields
 * does not.
 */
#include "widgets/ux/form_fields.h"

#include "utils/json_text.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextDocument>

#include <algorithm>

namespace kit {

// Takes over the editor by making it a child, so callers may create it without a parent. The
// caption is item 0 of the column and the editor item 1, which line() relies on when it inserts
// the hint.
Field::Field(const QString &label, QWidget *editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
    m_caption = fieldLabel(label, this);
    // A Latin label ("SKU") would otherwise sit at the left of an Arabic page.
    m_caption->setAlignment(startAlignment(m_caption) | Qt::AlignVCenter);
    m_caption->setBuddy(editor);
    m_column->addWidget(m_caption);
    editor->setParent(this);
    m_column->addWidget(editor);
}

// Works on either m_hint or m_error, passed by reference so that a label created here is stored in
// the member. The label is made only when there is first some text to show; until then an empty
// text returns null. Later an empty text just hides it.
QLabel *Field::line(QLabel *&label, const QString &text, const char *name)
{
    // Compares addresses, not texts: it asks which member was passed in.
    const bool isHint = &label == &m_hint;
    if (!label) {
        if (text.isEmpty())
            return nullptr;
        label = mutedLabel(QString(), 12, this);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        // The hint stays right under the editor, the error under both.
        if (isHint)
            m_column->insertWidget(2, label);
        else
            m_column->addWidget(label);
    }
    label->setText(text);
    label->setVisible(!text.isEmpty());
    return label;
}

void Field::setHint(const QString &text)
{
    line(m_hint, text, "hint");
}

QLabel *Field::hintLine()
{
    // line() creates nothing for an empty text, so a single space forces the label into being and
    // is then cleared.
    if (!m_hint) {
        line(m_hint, QStringLiteral(" "), "hint");
        m_hint->clear();
        m_hint->hide();
    }
    return m_hint;
}

QString Field::hint() const
{
    return m_hint ? m_hint->text() : QString();
}

void Field::setError(const QString &text)
{
    // Null means that the text is empty and no error was ever shown, so there is nothing to
    // colour.
    if (QLabel *label = line(m_error, text, "fieldError"))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
}

QString Field::error() const
{
    return m_error ? m_error->text() : QString();
}

// A field without a rule accepts everything. The result replaces any message given to setError()
// earlier, so an accepted value also clears the old error.
bool Field::validate()
{
    const QString problem = m_rule ? m_rule() : QString();
    setError(problem);
    return problem.isEmpty();
}

QLineEdit *lineEdit(const char *name, const QString &label, TextKind kind, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(label);
    // A hint for on-screen keyboards only: it does not refuse other characters, so a number
    // field's text still has to be checked when it is read.
    if (kind == TextKind::number)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (kind != TextKind::plain)
        edit->setLayoutDirection(Qt::LeftToRight);
    return edit;
}

TextField::TextField(const char *name, const QString &label, TextKind kind, QWidget *parent)
    : TextField(lineEdit(name, label, kind, nullptr), label, parent)
{ }

// `holder` must be a line editor or contain one, since text() and setText() use m_edit without a
// check. With several inside, the first one found is taken.
TextField::TextField(QWidget *holder, const QString &label, QWidget *parent)
    : Field(label, holder, parent)
    , m_edit(qobject_cast<QLineEdit *>(holder) ? static_cast<QLineEdit *>(holder) : holder->findChild<QLineEdit *>())
{ }

QString TextField::text() const
{
    return m_edit->text();
}

void TextField::setText(const QString &text)
{
    m_edit->setText(text);
}

namespace {

// A record's field as a form shows it: text as it is, a number in its shortest exact decimal form,
// true/false as words; anything else empty (the product form reads its fields the same way).
QString formText(const QJsonValue &value)
{
    return json_text::textOf(value, json_text::Numbers::positional, json_text::Booleans::words);
}

// The number editor and its sign in one row.
QWidget *signedRow(const char *name, const QString &label, const QString &signName)
{
    // SignedNumberField finds the sign as the first QLabel in this holder, so another label added
    // before it would be taken instead.
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(lineEdit(name, label, TextKind::number, holder), 1);
    QLabel *sign = mutedLabel(QString(), 14, holder);
    // Without a name of its own the sign is called after the editor: "price" gives "priceSign".
    sign->setObjectName(signName.isEmpty() ? QLatin1String(name) + QStringLiteral("Sign") : signName);
    row->addWidget(sign);
    return holder;
}

} // namespace

// The search starts at editor(), which is the holder, because the field itself also contains the
// caption, another QLabel.
SignedNumberField::SignedNumberField(const char *name, const QString &label, QWidget *parent, const QString &signName)
    : TextField(signedRow(name, label, signName), label, parent), m_sign(editor()->findChild<QLabel *>())
{ }

MultiLineField::MultiLineField(const char *name, const QString &label, QWidget *parent, LineRange lines)
    : Field(label, new QPlainTextEdit, parent), m_edit(static_cast<QPlainTextEdit *>(editor()))
{
    m_edit->setObjectName(QLatin1String(name));
    m_edit->setAccessibleName(label);
    // Tab moves on to the next field instead of typing a tab character.
    m_edit->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(m_edit->font()).lineSpacing();
    const int frame = (lines.countFrame ? 2 * m_edit->frameWidth() : 0) + 18;
    QPlainTextEdit *edit = m_edit;
    // A plain text document gives its height in lines, not pixels, so it can be clamped to the
    // line range directly. With 2 to 4 lines, one typed line still shows 2 and seven show 4, the
    // rest scrolling. At a line height of 17 and a frame of 1, two lines give 34 + 2 + 18 = 54.
    const auto fit = [edit, lineHeight, frame, lines] {
        const int shown = std::clamp(int(edit->document()->size().height()), lines.fewest, lines.most);
        edit->setFixedHeight(shown * lineHeight + frame);
    };
    // Sets the first height by hand, since contentsChanged comes only with a later edit.
    fit();
    QObject::connect(m_edit->document(), &QTextDocument::contentsChanged, m_edit, fit);
}

QString MultiLineField::text() const
{
    return m_edit->toPlainText();
}

void MultiLineField::setText(const QString &text)
{
    m_edit->setPlainText(text);
}

ChoiceField::ChoiceField(const char *name, const QString &label, QWidget *parent)
    : Field(label, new DropDown, parent), m_box(static_cast<DropDown *>(editor()))
{
    m_box->setObjectName(QLatin1String(name));
    m_box->setAccessibleName(label);
    // Focus comes by Tab or click but not by the wheel, which a combo box would otherwise accept.
    m_box->setFocusPolicy(Qt::StrongFocus);
}

// Appends without clearing, so a second call adds to the entries already there. The value goes
// into the item data, where valueAt() and select() look for it.
void addOptions(QComboBox *box, std::span<const Option> options)
{
    for (const Option &option : options)
        box->addItem(QString::fromUtf8(option.label), QString::fromLatin1(option.value));
}

void ChoiceField::setOptions(std::span<const Option> options)
{
    addOptions(m_box, options);
}

void ChoiceField::setItems(const QString &none, const QList<QJsonObject> &items, bool markDefault)
{
    // Refilling moves the current index, which must not look like a choice. The earlier selection
    // is not restored, so call select() afterwards.
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    m_box->addItem(none, QString());
    for (const QJsonObject &item : items) {
        QString label = formText(item.value(QStringLiteral("name")));
        if (label.isEmpty())
            label = QStringLiteral("—");
        if (markDefault && item.value(QStringLiteral("isDefault")).toBool(false))
            label += QStringLiteral(" (افتراضي)");
        m_box->addItem(label, formText(item.value(QStringLiteral("id"))));
    }
}

// An index of -1 and an entry with empty data both come out as none, so callers cannot tell them
// apart here.
std::optional<QString> ChoiceField::valueAt(int index) const
{
    const QString value = index >= 0 ? m_box->itemData(index).toString() : QString();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

void ChoiceField::select(const QString &value)
{
    const QSignalBlocker quiet(m_box);
    // findData() gives -1 for an unknown value, and setting that index clears the selection. An
    // empty value finds the `none` entry that setItems() adds.
    m_box->setCurrentIndex(m_box->findData(value));
}

SwitchField::SwitchField(const char *name, const QString &title, QWidget *parent, SwitchLook look) : QWidget(parent)
{
    const bool titled = look == SwitchLook::titled;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (titled)
        layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *label = plainLabel(title, 14, titled ? QFont::DemiBold : QFont::Normal, this);
    label->setWordWrap(titled);
    texts->addWidget(label);
    m_subtitle = mutedLabel(QString(), 12, this);
    m_subtitle->setWordWrap(true);
    m_subtitle->hide();
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all spare width and so pushes the switch to the far end.
    layout->addLayout(texts, 1);
    m_toggle = new ToggleSwitch(this);
    m_toggle->setObjectName(QLatin1String(name));
    m_toggle->setAccessibleName(title);
    layout->addWidget(m_toggle, 0, titled ? Qt::AlignVCenter : Qt::Alignment());
}

void SwitchField::setSubtitle(const QString &text)
{
    m_subtitle->setText(text);
    m_subtitle->setVisible(!text.isEmpty());
}

bool SwitchField::isOn() const
{
    return m_toggle->isChecked();
}

void SwitchField::setOn(bool on)
{
    // FormBinding stores the value and runs its callback on toggled; unblocked, showing a record
    // would count as a change by the user.
    const QSignalBlocker quiet(m_toggle);
    m_toggle->setChecked(on);
}

} // namespace kit
