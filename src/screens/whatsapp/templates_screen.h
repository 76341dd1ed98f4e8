#pragma once

#include "screens/whatsapp/whatsapp_list_parts.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QPushButton;

// The company's message templates with {{name}} placeholders: a card each, a dialog that previews the
// text with sample values as it is typed, and the server's built-in templates on request.
class WhatsappTemplatesScreen : public whatsapp_list_parts::ListPage
{
    Q_OBJECT

public:
    explicit WhatsappTemplatesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("قوالب واتساب"); }
    QPushButton *seedButton() const { return m_seedButton; }

    PageTask<> addOrEdit(std::optional<QJsonObject> existing);
    PageTask<> remove(QJsonObject tpl);
    PageTask<> seed();

private:
    QWidget *templateCard(const QJsonObject &tpl);

    QPushButton *m_seedButton = nullptr;
    bool m_seeding = false;
};
