#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// What the assistant's chat page shows of a conversation, without widgets.
namespace assistant_chat {

// The messages a person reads, in the server's order: objects only, without the system prompt, the
// tools' own messages, and assistant turns that hold nothing to read (a bare tool call).
QList<QJsonObject> visibleMessages(const QJsonObject &conversation);

bool isUser(const QJsonObject &message);
// The bubble's text: the content, or "(استدعاء أداة)" when there is none.
QString bubbleText(const QJsonObject &message);
// "استدعى: " and the names of the tools the answer called, joined; empty when it called none.
QString toolCallsLine(const QJsonObject &message);

// The page's title: the conversation's title, or "محادثة" before it has one.
QString pageTitle(const QJsonObject &conversation);
// "المزوّد: " and the answering service's name; empty when the server names none.
QString providerLine(const QJsonObject &conversation);
// A conversation's title in the list, "محادثة بدون عنوان" when it has none.
QString listTitle(const QJsonObject &conversation);

// How many of `shown` the chat keeps when `next` arrives: the length of the part both start with.
// The rest of `shown` goes and the rest of `next` is added, so a send appends only what is new.
int keptPrefix(const QList<QJsonObject> &shown, const QList<QJsonObject> &next);

// The longest text the input takes.
inline constexpr int kMaxMessage = 4000;

} // namespace assistant_chat
