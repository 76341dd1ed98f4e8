#pragma once

#include <QWidget>

class AppState;

// The page of section assistant, in its frame; its content comes with its own area.
class AssistantScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المساعد الذكي"); }
};
