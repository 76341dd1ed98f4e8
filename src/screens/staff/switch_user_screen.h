#pragma once

#include <QWidget>

class AppState;

// The page of section switchUser, in its frame; its content comes with its own area.
class SwitchUserScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SwitchUserScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("تبديل المستخدم"); }
};
