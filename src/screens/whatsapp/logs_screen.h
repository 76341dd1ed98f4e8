#pragma once

#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class Debouncer;
class QLineEdit;

namespace kit {
class DropDown;
class UxButton;
} // namespace kit
template<typename T> class AsyncView;

// The company's WhatsApp message log, 50 rows a page, newest first, with each message's delivery
// status as the provider reported it; filtered by status and by a part of the number, which waits
// 350 ms after the last keystroke before it asks the server.
class WhatsappLogsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WhatsappLogsScreen(AppState &state, QWidget *parent = nullptr);
    ~WhatsappLogsScreen() override;

    static QString title() { return QStringLiteral("سجل واتساب"); }
    AsyncView<QJsonObject> *view() const { return m_view; }
    int offset() const { return m_offset; }
    QString recipient() const { return m_recipient; }
    std::optional<QString> status() const { return m_status; }

private:
    QWidget *buildContent(const QJsonObject &reply, std::function<void()> reload);
    QWidget *rowCard(const QJsonObject &row);
    void onRecipientChanged();
    void applyFilters();
    void reload();

    AppState &m_state;
    AsyncView<QJsonObject> *m_view = nullptr;
    kit::DropDown *m_statusBox = nullptr;
    QLineEdit *m_recipientSearch = nullptr;
    std::unique_ptr<Debouncer> m_debounce;
    std::optional<QString> m_status;
    QString m_recipient;
    int m_offset = 0;
    int m_reloadKey = 0;
};
