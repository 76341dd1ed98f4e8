#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class AppState;
class AsyncViewBase;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace kit {
class UxButton;
template<typename T> class UxFilterChips;
} // namespace kit

// The messages the server sent or queued for the shop's customers, filtered by channel and status;
// one message in full in a sheet, and a new message to one recipient through the server's templates.
// Sending only queues it: the server sends it and sets its status.
class NotificationsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الإشعارات والمراسلات"); }
    AsyncViewBase *view() const;
    std::optional<QString> channel() const { return m_channel; }
    std::optional<QString> status() const { return m_status; }

    // Taps on the filter chips, as the bar does them.
    void setChannel(std::optional<QString> channel);
    void setStatus(std::optional<QString> status);
    void showDetails(const QJsonObject &record);
    PageTask<> sendDialog();

signals:
    void sendEnded();

private:
    QString viewKey() const;
    void reload();
    QWidget *card(const QJsonObject &record);

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
    kit::UxFilterChips<std::optional<QString>> *m_channelChips = nullptr;
    kit::UxFilterChips<std::optional<QString>> *m_statusChips = nullptr;
    std::optional<QString> m_channel;
    std::optional<QString> m_status;
    int m_reloadKey = 0;
};

// The sheet that composes one notification; closes with the body of the send, or nothing.
class NotificationSendSheet : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationSendSheet(QList<QJsonObject> templates, QWidget *parent = nullptr);

    QString channel() const { return m_channel; }
    QString templateKey() const { return m_templateKey; }
    QString locale() const { return m_locale; }
    void setChannel(const QString &channel);
    void setTemplateKey(const QString &key);
    void setLocale(const QString &locale);
    QLineEdit *recipientField() const { return m_recipient; }
    QPlainTextEdit *freeTextField() const { return m_freeText; }
    // The field of a variable of the chosen template; none when the template has no such variable.
    QLineEdit *variableField(const QString &name) const;
    // The body the button would send now; none when the button would do nothing.
    std::optional<QJsonObject> result() const;
    void submit();

private:
    QStringList vars() const;
    void redraw();

    QList<QJsonObject> m_templates;
    QString m_channel = QStringLiteral("sms");
    QString m_templateKey = QStringLiteral("custom");
    QString m_locale = QStringLiteral("ar");
    QLineEdit *m_recipient = nullptr;
    QPlainTextEdit *m_freeText = nullptr;
    QWidget *m_freeTextBox = nullptr;
    QVBoxLayout *m_varsColumn = nullptr;
    QMap<QString, QLineEdit *> m_varFields; // kept per name while the sheet is open
    kit::UxButton *m_sms = nullptr;
    kit::UxButton *m_whatsapp = nullptr;
    QComboBox *m_templateBox = nullptr;
    QComboBox *m_localeBox = nullptr;
};
