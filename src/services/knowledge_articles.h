#pragma once

#include "services/intent_outcome.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

class ApiClient;

// The knowledge base's articles as the list and the article dialog read and write them, without widgets.
namespace knowledge_articles {

inline constexpr int kMinLength = 2;
inline constexpr int kMaxBody = 20000;

// Only an explicit false switches an article off; absent or null counts as active.
bool isActive(const QJsonObject &article);

// The body of a create or update, keys in the server's order: "title" and "body" trimmed, "tags"
// only when not blank, "isActive". None when the title or the body is shorter than two characters
// after trimming, or the body is longer than the server keeps.
std::optional<QJsonObject> articleBody(const QString &title, const QString &body, const QString &tags, bool isActive);

// The card's grey line: the tags when there are any, then the date, joined with " · ".
QString metaLine(const QJsonObject &article);

// Creates the article (no id) or writes over the stored one.
QCoro::Task<IntentOutcome> saveArticle(ApiClient &api, std::optional<QString> id, QJsonObject body);

} // namespace knowledge_articles
