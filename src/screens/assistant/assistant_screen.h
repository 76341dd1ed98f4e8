#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QList>
#include <QScrollArea>
#include <QWidget>

#include <QCoro/QCoroTask>

class AppState;
class AsyncViewBase;

namespace kit {
class ExtendedFab;
} // namespace kit
class QPropertyAnimation;
class QVBoxLayout;

// The shop's conversations with the server's assistant: a list, a new conversation opened at once,
// and a chat page per conversation. Everything lives on the server; the page keeps nothing.
class AssistantScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المساعد الذكي"); }
    AsyncViewBase *view() const;
    bool busy() const { return m_busy; }

    // Starts a conversation and opens it; ends when its chat page is closed.
    PageTask<> create();
    // Opens one conversation's chat page; ends when it is closed.
    PageTask<> openChat(QString id);

private:
    void setBusy(bool busy);
    QWidget *card(const QJsonObject &conversation);

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
    kit::ExtendedFab *m_create = nullptr;
    bool m_busy = false;
};

// The bubbles of one chat. A new list of messages keeps the bubbles it starts with and appends the
// rest, so the answer to a send costs only its own bubbles, however long the chat.
class AssistantMessageList : public QScrollArea
{
    Q_OBJECT

public:
    explicit AssistantMessageList(QWidget *parent = nullptr);

    // The messages to show, already filtered to the ones a person reads.
    void setMessages(const QList<QJsonObject> &messages);
    int bubbleCount() const { return int(m_shown.size()); }
    // Moves to the end in a short ease-out, once the new bubbles have their size.
    void scrollToBottom();
    bool atBottom() const;

private:
    QWidget *bubble(const QJsonObject &message);

    QVBoxLayout *m_column = nullptr;
    QList<QJsonObject> m_shown;
    QList<QWidget *> m_rows;
    QPropertyAnimation *m_scroll = nullptr;
    bool m_followEnd = false;
};
