#pragma once

#include "services/whatsapp.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QWidget>

#include <optional>

class AppState;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class ResultCards;

namespace kit {
class DropDown;
class Field;
class ToggleSwitch;
class UxButton;
} // namespace kit
template<typename T> class AsyncView;

namespace whatsapp {
struct ComposeLists {
    QList<QJsonObject> configs;
    QList<QJsonObject> templates;
};
} // namespace whatsapp

// Sends a WhatsApp text, a media message or a template to one number or, for text and templates, to
// up to 500 at once. The server sends and answers one result per number. A send whose answer was lost
// goes again under the key the client kept for it while nothing changed, so a list is never messaged
// twice.
class WhatsappComposeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WhatsappComposeScreen(AppState &state, QWidget *parent = nullptr);
    ~WhatsappComposeScreen() override;

    static QString title() { return QStringLiteral("إرسال واتساب"); }
    AsyncView<whatsapp::ComposeLists> *view() const { return m_view; }

    PageTask<> send();
    bool sending() const { return m_sending; }
    QString errorText() const { return m_error; }
    // What the page says of a send the server holds whose results were lost ("" when none).
    QString doneNote() const { return m_note; }
    const QList<QJsonObject> &results() const { return m_results; }
    // The outcome line of each result card, in order.
    QStringList shownOutcomes() const;
    // The number line of each result card, in order.
    QStringList shownRecipients() const;

private:
    QWidget *buildForm(const whatsapp::ComposeLists &lists);
    // The drop-down of the provider under its label.
    QWidget *providerField(QWidget *form, const whatsapp::ComposeLists &lists);
    void buildModeFields(QWidget *form, QVBoxLayout *column, const whatsapp::ComposeLists &lists);
    QWidget *modeTile(const QString &mode, const QString &label, const QString &icon);
    void setMode(const QString &mode);
    void setBulk(bool bulk);
    void layOutModeFields();
    void chooseTemplate(int index);
    void recipientsChanged();
    void messageChanged();
    void showError(const QString &text);
    void showNote(const QString &text);
    // The form asks for the very send the server holds already.
    bool sentAlready() const;
    void refreshSend();
    void showResults();
    void setSending(bool sending);
    // Where the message of the current kind is written: the focus goes there after a send.
    QWidget *messageEditor() const;
    whatsapp::ComposeForm form() const;

    AppState &m_state;
    AsyncView<whatsapp::ComposeLists> *m_view = nullptr;
    whatsapp::ComposeLists m_lists;

    QString m_mode = QStringLiteral("text");
    bool m_bulk = false;
    std::optional<QString> m_configId;
    std::optional<QString> m_templateId;
    QMap<QString, QString> m_vars;
    bool m_sending = false;
    QString m_error;
    QString m_note;
    QList<QJsonObject> m_results;
    // The last send the server holds without its results read.
    std::optional<whatsapp::SendRequest> m_held;

    QList<QWidget *> m_tiles;
    kit::ToggleSwitch *m_bulkSwitch = nullptr;
    kit::Field *m_recipientsField = nullptr;
    QPlainTextEdit *m_recipients = nullptr;
    QVBoxLayout *m_modeFields = nullptr;
    // The fields of the kinds, each its label over its editor.
    kit::Field *m_linkField = nullptr;
    QLineEdit *m_mediaLink = nullptr;
    kit::Field *m_fileField = nullptr;
    QLineEdit *m_fileName = nullptr;
    kit::Field *m_messageField = nullptr;
    QPlainTextEdit *m_message = nullptr;
    // The message's hint line.
    QLabel *m_counter = nullptr;
    kit::Field *m_templateField = nullptr;
    kit::DropDown *m_templateBox = nullptr;
    QWidget *m_varsBox = nullptr;
    QLabel *m_errorLine = nullptr;
    QLabel *m_noteLine = nullptr;
    kit::UxButton *m_sendButton = nullptr;
    QWidget *m_resultsBox = nullptr;
    ResultCards *m_resultCards = nullptr;
    bool m_trimming = false;
};
