/*
 * Reads a conversation's JSON and derives what the chat shows: the messages worth a bubble, their
 * texts, the titles and the provider line. The functions keep no state, and nearly all text goes
 * through textOf, so a missing or mistyped field reads as empty and meets the fallback of its
 * caller.
 */
#include "services/assistant_chat.h"

#include <QJsonArray>

namespace assistant_chat {

namespace {
QString textOf(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}
} // namespace

QList<QJsonObject> visibleMessages(const QJsonObject &conversation)
{
    QList<QJsonObject> out;
    for (const QJsonValue &value : conversation.value(QLatin1String("messages")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject message = value.toObject();
        const QString role = textOf(message, QLatin1String("role"));
        if (role == QLatin1String("system") || role == QLatin1String("tool"))
            continue;
        // An assistant turn of blank text is left out even when it carries tool calls; a user's
        // blank message stays.
        if (role == QLatin1String("assistant") && textOf(message, QLatin1String("content")).trimmed().isEmpty())
            continue;
        out.append(message);
    }
    return out;
}

bool isUser(const QJsonObject &message)
{
    return textOf(message, QLatin1String("role")) == QLatin1String("user");
}

QString bubbleText(const QJsonObject &message)
{
    const QString content = textOf(message, QLatin1String("content"));
    return content.isEmpty() ? QStringLiteral("(استدعاء أداة)") : content;
}

// Calls named "a" and "b" give one line with both names after the label. A call without a text
// name still takes its place, as an empty entry.
QString toolCallsLine(const QJsonObject &message)
{
    const QJsonArray calls = message.value(QLatin1String("toolCalls")).toArray();
    if (calls.isEmpty())
        return {};
    QStringList names;
    for (const QJsonValue &call : calls)
        names << textOf(call.toObject(), QLatin1String("name"));
    return QStringLiteral("استدعى: ") + names.join(QStringLiteral("، "));
}

QString pageTitle(const QJsonObject &conversation)
{
    const QString title = textOf(conversation, QLatin1String("title"));
    return title.isEmpty() ? QStringLiteral("محادثة") : title;
}

QString providerLine(const QJsonObject &conversation)
{
    // Null or missing gives no line at all, while a value of another type keeps the label with
    // nothing after it.
    const QJsonValue provider = conversation.value(QLatin1String("providerName"));
    if (provider.isNull() || provider.isUndefined())
        return {};
    return QStringLiteral("المزوّد: ") + (provider.isString() ? provider.toString() : QString());
}

QString listTitle(const QJsonObject &conversation)
{
    const QString title = textOf(conversation, QLatin1String("title"));
    return title.isEmpty() ? QStringLiteral("محادثة بدون عنوان") : title;
}

// Counts the leading messages that are equal in both lists. With A, B, C shown and A, B, D, E
// next, it gives 2. Whole objects are compared, so a change in any field of a message ends the
// count there; an empty list gives 0.
int keptPrefix(const QList<QJsonObject> &shown, const QList<QJsonObject> &next)
{
    const int common = int(std::min(shown.size(), next.size()));
    int i = 0;
    while (i < common && shown.at(i) == next.at(i))
        ++i;
    return i;
}

} // namespace assistant_chat
