#pragma once

// Typed fields of a form and the binding of a form's fields to the record it edits, so that a form
// page declares its fields once (object name, label, where its value lives) and reads or shows the
// whole record in one call.
//
// A field is its label above its editor, then a hint and an error line, each shown only while it has
// text. Typed text (a name, a price still as typed) is read from the fields when the record is read;
// choices and switches write into the page's live record as soon as they change, since what they
// show follows other choices (a unit hides the package size, a currency the pinned price).

#include "widgets/ux/controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace kit {

// The frame of one field.
class Field : public QWidget
{
public:
    // `editor` is put under the label; the label is its buddy.
    Field(const QString &label, QWidget *editor, QWidget *parent);

    QLabel *caption() const { return m_caption; }
    QWidget *editor() const { return m_editor; }
    // A muted line under the editor; hidden while empty.
    void setHint(const QString &text);
    QString hint() const;
    // The hint's line, made hidden when there is none yet, for a page that shows it itself.
    QLabel *hintLine();
    // A red line under the editor; hidden while empty.
    void setError(const QString &text);
    QString error() const;
    // A check run by validate(): the message that refuses the value, empty when it is accepted.
    void setRule(std::function<QString()> rule) { m_rule = std::move(rule); }
    // Runs the rule and shows its message in the error line; whether the value was accepted.
    bool validate();

private:
    QLabel *line(QLabel *&label, const QString &text, const char *name);

    QVBoxLayout *m_column = nullptr;
    QLabel *m_caption = nullptr;
    QWidget *m_editor = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_error = nullptr;
    std::function<QString()> m_rule;
};

// What a field of typed text offers its form, whatever its editor.
class TextValue
{
public:
    virtual ~TextValue() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
};

// How a one-line field reads: Arabic text, Latin text (a code, an English name) laid out left to
// right, or a number, left to right and taking Arabic-Indic digits as well.
enum class TextKind { plain, latin, number };

// A one-line field: `name` is its editor's object name, `label` its label and what a screen reader
// says.
class TextField : public Field, public TextValue
{
public:
    TextField(const char *name, const QString &label, TextKind kind, QWidget *parent);
    // A one-line field whose editor sits in `holder` beside other widgets (a sign, buttons): the first
    // line editor in it, or `holder` itself.
    TextField(QWidget *holder, const QString &label, QWidget *parent);

    QLineEdit *edit() const { return m_edit; }
    QString text() const override;
    void setText(const QString &text) override;

private:
    QLineEdit *m_edit;
};

// A one-line editor alone, for a field laid out by hand.
QLineEdit *lineEdit(const char *name, const QString &label, TextKind kind, QWidget *parent);

// A money or number field with its currency or unit sign after it ("<name>Sign" when `signName` is
// empty).
class SignedNumberField : public TextField
{
public:
    SignedNumberField(const char *name, const QString &label, QWidget *parent, const QString &signName = {});
    QLabel *sign() const { return m_sign; }

private:
    QLabel *m_sign = nullptr;
};

// How many lines a text of several lines shows as it grows with what is typed, and whether its frame
// is added to their height.
struct LineRange {
    int fewest = 2;
    int most = 4;
    bool countFrame = true;
};

// Text of several lines that grows with what is typed.
class MultiLineField : public Field, public TextValue
{
public:
    MultiLineField(const char *name, const QString &label, QWidget *parent, LineRange lines = {});
    QPlainTextEdit *edit() const { return m_edit; }
    QString text() const override;
    void setText(const QString &text) override;

private:
    QPlainTextEdit *m_edit;
};

// An entry of a fixed drop-down: the value it stands for and its text (UTF-8).
struct Option {
    const char *value;
    const char *label;
};

void addOptions(QComboBox *box, std::span<const Option> options);

// A drop-down of the form. The mouse wheel over it scrolls the page unless the user has put the focus
// in it, so scrolling past never changes a choice. Its entries carry their value ("" for the "no
// choice" entry).
class ChoiceField : public Field
{
public:
    ChoiceField(const char *name, const QString &label, QWidget *parent);

    DropDown *box() const { return m_box; }
    void setOptions(std::span<const Option> options);
    // `none` first, then each item by its "name" (— when it has none) and "id"; an item marked
    // "isDefault" gets " (افتراضي)" when `markDefault`.
    void setItems(const QString &none, const QList<QJsonObject> &items, bool markDefault = false);
    // The value of the entry at `index`: none for the "no choice" entry and for no selection.
    std::optional<QString> valueAt(int index) const;
    // Shows the entry of `value`, without a signal; a value that is not among the entries shows no
    // selection.
    void select(const QString &value);

private:
    DropDown *m_box;
};

// How a switch's title reads: in semi-bold over its subtitle, or as a plain line.
enum class SwitchLook { titled, plain };

// A switch with its title and the subtitle under it, the switch at the reading end.
class SwitchField : public QWidget
{
public:
    SwitchField(const char *name, const QString &title, QWidget *parent, SwitchLook look = SwitchLook::titled);

    ToggleSwitch *toggle() const { return m_toggle; }
    QLabel *subtitle() const { return m_subtitle; }
    // Hidden while empty.
    void setSubtitle(const QString &text);
    bool isOn() const;
    // Without a signal.
    void setOn(bool on);

private:
    ToggleSwitch *m_toggle;
    QLabel *m_subtitle;
};

// The text of a plain editor, for a form whose fields are laid out by hand (a dialog's).
class LineText final : public TextValue
{
public:
    explicit LineText(QLineEdit *edit) : m_edit(edit) { }
    QString text() const override { return m_edit->text(); }
    void setText(const QString &text) override { m_edit->setText(text); }

private:
    QLineEdit *m_edit;
};

class PlainText final : public TextValue
{
public:
    explicit PlainText(QPlainTextEdit *edit) : m_edit(edit) { }
    QString text() const override { return m_edit->toPlainText(); }
    void setText(const QString &text) override { m_edit->setPlainText(text); }

private:
    QPlainTextEdit *m_edit;
};

// The fields of a form bound to the members of its record. `live` is the page's record of choices and
// switches; `changed` runs after one of them changed it.
//
// A dialog binds its plain editors the same way: their texts like any typed text; its drop-downs,
// switches and other editors (a phone, a time) are read from the editor when the record is read, and
// what the dialog sets by hand (a picked date, a place on the map) lives in `live`.
template<typename Record> class FormBinding
{
public:
    explicit FormBinding(
        Record &live, std::function<void()> changed = [] {})
        : m_live(live), m_changed(std::move(changed))
    { }
    FormBinding(const FormBinding &) = delete;
    FormBinding &operator=(const FormBinding &) = delete;

    // Typed text, read by read() and shown by show().
    template<typename F>
    requires std::derived_from<F, TextValue> F *text(QString Record::*member, F *field)
    {
        QWidget *editor = nullptr;
        if constexpr (requires(F * f) { f->edit(); })
            editor = field->edit();
        m_texts.append({ member, field, editor });
        return field;
    }
    QLineEdit *text(QString Record::*member, QLineEdit *edit)
    {
        m_texts.append({ member, own(std::make_unique<LineText>(edit)), edit });
        return edit;
    }
    QPlainTextEdit *text(QString Record::*member, QPlainTextEdit *edit)
    {
        m_texts.append({ member, own(std::make_unique<PlainText>(edit)), edit });
        return edit;
    }
    // A drop-down whose entries carry their values, read with the record: the entry without a value
    // (the "no choice" one) is none.
    QComboBox *choice(std::optional<QString> Record::*member, QComboBox *box)
    {
        value(member, [box]() -> std::optional<QString> {
            const QString chosen = box->currentData().toString();
            return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
        });
        return box;
    }
    QComboBox *choice(QString Record::*member, QComboBox *box)
    {
        value(member, [box] { return box->currentData().toString(); });
        return box;
    }
    // A switch or a check box, read with the record.
    QAbstractButton *toggle(bool Record::*member, QAbstractButton *button)
    {
        value(member, [button] { return button->isChecked(); });
        return button;
    }
    // Any other editor: `read` gives the member's value from it as it is when the record is read.
    template<typename T, typename Read> void value(T Record::*member, Read read)
    {
        m_reads.append([member, read = std::move(read)](Record &record) { record.*member = read(); });
    }
    // A choice of an optional value: the "no choice" entry is none.
    ChoiceField *choice(std::optional<QString> Record::*member, ChoiceField *field)
    {
        m_shows.append([this, member, field] { field->select((m_live.*member).value_or(QString())); });
        QObject::connect(field->box(), &QComboBox::activated, field, [this, member, field](int index) {
            m_live.*member = field->valueAt(index);
            m_changed();
        });
        return field;
    }
    // A choice that always has a value: `fallback` stands for no selection. `pick` replaces the plain
    // store when a choice changes more than its own member.
    ChoiceField *choice(
        QString Record::*member, ChoiceField *field, QString fallback, std::function<void(const QString &)> pick = {})
    {
        m_shows.append([this, member, field] { field->select(m_live.*member); });
        QObject::connect(field->box(), &QComboBox::activated, field,
            [this, member, field, fallback, pick = std::move(pick)](int index) {
                const QString value = field->valueAt(index).value_or(fallback);
                if (pick) {
                    pick(value);
                    return;
                }
                m_live.*member = value;
                m_changed();
            });
        return field;
    }
    // A switch; `after` replaces `changed` when set.
    SwitchField *toggle(bool Record::*member, SwitchField *field, std::function<void()> after = {})
    {
        m_shows.append([this, member, field] { field->setOn(m_live.*member); });
        QObject::connect(field->toggle(), &QAbstractButton::toggled, field, [this, member, after](bool on) {
            m_live.*member = on;
            (after ? after : m_changed)();
        });
        return field;
    }

    // The live record with the typed texts and the editors read with it as they are now.
    Record read() const
    {
        Record record = m_live;
        for (const Text &text : m_texts)
            record.*text.member = text.field->text();
        for (const auto &read : m_reads)
            read(record);
        return record;
    }
    // Takes `record` as the live one and shows all of it.
    void show(const Record &record)
    {
        m_live = record;
        for (const Text &text : m_texts)
            text.field->setText(record.*text.member);
    }
    // Shows the live choices and switches again.
    void showChoices() const
    {
        for (const auto &show : m_shows)
            show();
    }
    // The field of typed text bound to `member`.
    TextValue *field(QString Record::*member) const
    {
        for (const Text &text : m_texts) {
            if (text.member == member)
                return text.field;
        }
        return nullptr;
    }
    // Its editor, where a check's message points (a red frame, the focus).
    QWidget *editor(QString Record::*member) const
    {
        for (const Text &text : m_texts) {
            if (text.member == member)
                return text.editor;
        }
        return nullptr;
    }

private:
    struct Text {
        QString Record::*member;
        TextValue *field;
        QWidget *editor;
    };
    TextValue *own(std::unique_ptr<TextValue> value)
    {
        m_owned.push_back(std::move(value));
        return m_owned.back().get();
    }

    Record &m_live;
    std::function<void()> m_changed;
    QList<Text> m_texts;
    QList<std::function<void()>> m_shows;
    QList<std::function<void(Record &)>> m_reads;
    std::vector<std::unique_ptr<TextValue>> m_owned;
};

} // namespace kit
