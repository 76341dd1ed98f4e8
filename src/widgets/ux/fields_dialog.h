#pragma once

// The frame of a dialog that adds or changes one record, in the program's looks.

#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_icons.h"

#include <QAbstractButton>
#include <QFont>
#include <QMargins>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace kit {

// How a fields dialog is laid out, and the names its parts are found by.
struct FieldsLook {
    enum class Column {
        // The fields in a column that scrolls, as tall as they are (it scrolls only when the window is
        // too short). The dialog fills column() and then calls addButtons(), so that the keyboard
        // reaches the buttons after the fields.
        fitted,
        // The fields in a column that scrolls and fills the dialog; the buttons are made with the frame.
        filling,
        // A short dialog's fields straight in its own column, `fieldSpacing` apart as the title, the
        // message and the buttons are, with no scroll area; addButtons() as for the fitted column.
        plain,
    };

    Column column = Column::fitted;
    // Room inside the dialog's card.
    QMargins margins;
    int titleSize = 17;
    int titleWeight = QFont::ExtraBold;
    // None when empty.
    QString titleName;
    bool titleWraps = false;
    // Under the title (a plain column keeps `fieldSpacing`).
    int titleGap = 12;
    // Around the column of fields (none for a plain column) and between its rows.
    int fieldMargin = 0;
    int fieldSpacing = 6;
    // Between a field's label and its editor.
    int labelGap = 6;
    // Above and below the red message, outside a plain column; both stand while it is hidden.
    int errorAbove = 12;
    int errorBelow = 0;
    int errorSize = 12;
    int errorWeight = QFont::Bold;
    QString errorName = QStringLiteral("dialogError");
    int buttonSpacing = 8;
    // The button that closes the dialog with `cancelResult` (none when invalid): the kit's ghost button,
    // or a flat text button.
    QString cancelText = QStringLiteral("إلغاء");
    QString cancelName = QStringLiteral("cancelButton");
    bool flatCancel = false;
    QVariant cancelResult;
    // The button that runs save().
    QString saveText = QStringLiteral("حفظ");
    QString saveName = QStringLiteral("saveButton");
    UxButtonVariant saveVariant = UxButtonVariant::cta;
    UxButtonSize saveSize = UxButtonSize::md;
    UxIcon saveIcon = UxIcon::Check;
};

// The frame of an add or edit dialog: its title, the fields in a column, a red message under them
// (hidden while empty), and a button that closes it with no result and one that runs `save`.
class FieldsDialog : public QWidget
{
    Q_OBJECT

public:
    enum class Look {
        // The back-office records' dialogs (expenses, WhatsApp): a 17 px title, fields 6 apart in a
        // fitted column, a ghost "إلغاء". The buttons are "cancelButton" and "saveButton".
        fitted,
        // The contacts' and catalogue's dialogs: a 18 px title ("dialogTitle"), fields 10 apart in a
        // column that fills the dialog ("dialogScroll"), a text "إلغاء". The buttons are "cancel" and
        // "save".
        filling,
    };
    static FieldsLook lookOf(Look look);

    FieldsDialog(const QString &title, Look look, QWidget *parent = nullptr);
    FieldsDialog(const QString &title, const FieldsLook &look, QWidget *parent = nullptr);

protected:
    virtual void save() = 0;

    QWidget *fields() const { return m_fields; }
    QVBoxLayout *column() const { return m_column; }
    // Closes the column and puts the message and the two buttons under it (the fitted and the plain
    // columns; the filling one has them).
    void addButtons();

    // Adds a field under its label.
    void addField(const QString &label, QWidget *field, const QString &hint = {});
    // A field under its label, `gap` apart, for a row the dialog lays out itself.
    QWidget *labelled(const QString &label, QWidget *field, int gap, const QString &hint = {});
    void addRow(QWidget *row);
    // A one-line text field with a Material icon at its reading start.
    QLineEdit *textField(const QString &objectName, const QString &label, const QString &text, const QString &icon);
    // A multi-line field that grows with its text from `minLines` to `maxLines`, then scrolls.
    QPlainTextEdit *noteField(
        const QString &objectName, const QString &label, const QString &text, int minLines, int maxLines);
    // The "فعّال" switch of an edited record.
    QAbstractButton *activeSwitch(bool on);
    // A message in red under the fields; empty hides it.
    void setError(const QString &text);
    // While a save runs: its button busy, the other one disabled.
    void setSaving(bool saving);

private:
    FieldsLook m_look;
    QVBoxLayout *m_outer;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_fields;
    QVBoxLayout *m_column;
    QLabel *m_error;
    QWidget *m_cancel = nullptr;
    UxButton *m_save = nullptr;
};

} // namespace kit
