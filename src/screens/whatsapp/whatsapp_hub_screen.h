#pragma once

#include <QWidget>

class AppState;

// The page of section whatsapp, in its frame; its content comes with its own area.
class WhatsappHubScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WhatsappHubScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("واتساب"); }
};
