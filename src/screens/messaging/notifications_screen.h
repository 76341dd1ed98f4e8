#pragma once

#include <QWidget>

class AppState;

// The page of section notifications, in its frame; its content comes with its own area.
class NotificationsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الإشعارات والمراسلات"); }
};
