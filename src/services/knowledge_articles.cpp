/*
 * Reads and builds the JSON of knowledge articles for the list and the edit dialog. Text typed in
 * the dialog goes through articleBody, which validates and trims it, and the result is then given
 * to saveArticle, which does no checks of its own.
 */
#include "services/knowledge_articles.h"

#include "data/api_client.h"
#include "format.h"

namespace knowledge_articles {

bool isActive(const QJsonObject &article)
{
    const QJsonValue active = article.value(QLatin1String("isActive"));
    return !(active.isBool() && !active.toBool());
}

std::optional<QJsonObject> articleBody(const QString &title, const QString &body, const QString &tags, bool active)
{
    const QString t = title.trimmed();
    const QString b = body.trimmed();
    // Lengths are taken after trimming and count UTF-16 units, so " a " counts as 1 and is
    // refused.
    if (t.size() < kMinLength || b.size() < kMinLength || b.size() > kMaxBody)
        return std::nullopt;
    QJsonObject out { { QStringLiteral("title"), t }, { QStringLiteral("body"), b } };
    if (!tags.trimmed().isEmpty())
        out.insert(QStringLiteral("tags"), tags.trimmed());
    out.insert(QStringLiteral("isActive"), active);
    return out;
}

QString metaLine(const QJsonObject &article)
{
    const QJsonValue tags = article.value(QLatin1String("tags"));
    const QString date = formatDate(article.value(QLatin1String("updatedAt")));
    const QString tagText = tags.isString() ? tags.toString() : QString();
    // With one part missing the sum is just the other, without a dangling separator; with both
    // missing it is empty.
    if (tagText.isEmpty() || date.isEmpty())
        return tagText + date;
    return tagText + QStringLiteral(" · ") + date;
}

QCoro::Task<IntentOutcome> saveArticle(ApiClient &api, std::optional<QString> id, QJsonObject body)
{
    auto write = id ? api.updateKnowledge(*id, body) : api.createKnowledge(body);
    auto saving = outcomeOf(std::move(write), id);
    co_return co_await std::move(saving);
}

} // namespace knowledge_articles
