#pragma once

#include "screens/whatsapp/whatsapp_list_parts.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;

// The company's WaSenderAPI configurations: a card each (name, default star, token state, active
// badge, delete), a dialog to add or change one, and the webhook address to copy into the service.
// The token and the webhook secret are typed here and go to the server only; nothing shows them again.
class WhatsappProvidersScreen : public whatsapp_list_parts::ListPage
{
    Q_OBJECT

public:
    explicit WhatsappProvidersScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("مزوّدو واتساب"); }

    PageTask<> addOrEdit(std::optional<QJsonObject> existing);
    PageTask<> remove(QJsonObject config);

private:
    QWidget *configCard(const QJsonObject &config);
};
