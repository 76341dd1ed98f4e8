#pragma once

// The frame of a dialog that adds or changes one record, in the program's two looks.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace kit {

// The frame of an add or edit dialog: its title, the fields in a column that scrolls, a red message
// under them (hidden while empty), and "إلغاء" (closes with no result) and "حفظ" (runs `save`).
class FieldsDialog : public QWidget
{
    Q_OBJECT

public:
    enum class Look {
        // The back-office records' dialogs (expenses, WhatsApp): a 17 px title, fields 6 apart in a
        // column as tall as they are (it scrolls only when the window is too short), a ghost "إلغاء".
        // The buttons are "cancelButton" and "saveButton"; the dialog fills column() and then calls
        // addButtons(), so that the keyboard reaches the buttons after the fields.
        fitted,
        // The contacts' and catalogue's dialogs: a 18 px title ("dialogTitle"), fields 10 apart in a
        // column that fills the dialog ("dialogScroll"), a text "إلغاء". The buttons are "cancel" and
        // "save", made with the frame.
        filling,
    };

    FieldsDialog(const QString &title, Look look, QWidget *parent = nullptr);

protected:
    virtual void save() = 0;

    QWidget *fields() const { return m_fields; }
    QVBoxLayout *column() const { return m_column; }
    // Closes the column and puts the two buttons under it (the fitted look; the filling one has them).
    void addButtons();

    // Adds a field under its label.
    void addField(const QString &label, QWidget *field, const QString &hint = {});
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

private:
    Look m_look;
    QVBoxLayout *m_outer;
    QScrollArea *m_scroll;
    QWidget *m_fields;
    QVBoxLayout *m_column;
    QLabel *m_error;
};

} // namespace kit
