#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class UxButton;
template<typename T> class AsyncView;

// The company's WaSenderAPI configurations: a card each (name, default star, token state, active
// badge, delete), a dialog to add or change one, and the webhook address to copy into the service.
// The token and the webhook secret are typed here and go to the server only; nothing shows them again.
class WhatsappProvidersScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WhatsappProvidersScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("مزوّدو واتساب"); }
    AsyncView<QList<QJsonObject>> *view() const { return m_view; }
    UxButton *addButton() const { return m_addButton; }
    int reloadKey() const { return m_reloadKey; }
    void refresh();

    QCoro::Task<> addOrEdit(std::optional<QJsonObject> existing);
    QCoro::Task<> remove(QJsonObject config);

private:
    QWidget *buildContent(const QList<QJsonObject> &configs, std::function<void()> reload);
    QWidget *configCard(const QJsonObject &config);

    AppState &m_state;
    AsyncView<QList<QJsonObject>> *m_view = nullptr;
    UxButton *m_addButton = nullptr;
    int m_reloadKey = 0;
};
