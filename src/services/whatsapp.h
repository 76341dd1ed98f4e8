#pragma once

// WhatsApp without widgets: the template placeholders, the numbers typed on the compose page, the
// request bodies its pages build, and the texts of the providers list and the message log. The server
// sends every message; these only shape what is asked of it.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace whatsapp {

// The variable names of `body`'s placeholders ("{{", blanks, a name of ASCII letters, digits, "_",
// "." or "-", blanks, "}}"), left to right, each once in the order it first appears.
QStringList detectTemplateVars(const QString &body);
// `body` with each placeholder replaced by its value in `values`; one without an entry is written
// back as "{{name}}" (the blanks inside the braces dropped); an empty value removes it.
QString renderTemplatePreview(const QString &body, const QMap<QString, QString> &values);

// One number as the sending service takes it: an optional "+", a first digit 1 to 9 and 6 to 14
// more ASCII digits.
bool isPhoneNumber(QStringView text);
struct Recipients {
    QStringList invalid;
    QStringList valid;
};
// The pieces of `text` between blanks of any kind (a pasted no-break space included), line breaks,
// commas (ASCII and Arabic) and semicolons, each in the list its shape puts it in; input order and
// repeats kept, nothing rewritten.
Recipients parseRecipients(QStringView text);
// "صالح: 2 · غير صالح: 1".
QString recipientsCountLine(const Recipients &recipients);

inline constexpr int kMaxBulkRecipients = 500;
inline constexpr int kMaxTextLength = 4096;

// What the compose page holds when its send button is pressed.
struct ComposeForm {
    QString mode = QStringLiteral("text"); // text, media, template
    bool bulk = false;
    std::optional<QString> configId; // none: the server's default
    QString recipients;
    QString message; // the text, or the caption in media mode
    QString mediaLink;
    QString mediaFileName;
    std::optional<QString> templateId;
    QMap<QString, QString> vars;
};
struct SendRequest {
    QString kind; // the path's last segment
    QJsonObject body;
};
// The send the form asks for, or why not. A refusal found before the send starts (the numbers) leaves
// the previous results shown; one found after (media in bulk, no template) clears them first.
struct ComposeCheck {
    std::optional<SendRequest> request;
    QString error;
    bool clearsResults = false;
};
ComposeCheck checkCompose(const ComposeForm &form);

// ----- providers -----
// What the configuration dialog holds.
struct ConfigFields {
    QString name;
    QString token;
    QString baseUrl;
    QString webhookSecret;
    QString messageLimit = QStringLiteral("30");
    QString idleMinutes = QStringLiteral("30");
    bool isActive = true;
    bool isDefault = false;
    bool botEnabled = false;
    std::optional<QString> id; // editing
};
// The dialog's start for a configuration from the server (none: a new one). Token, base address and
// secret always start empty: they live on the server only.
ConfigFields configFieldsOf(const std::optional<QJsonObject> &existing);
enum class ConfigField { none, baseUrl, messageLimit, idleMinutes };
struct ConfigReading {
    std::optional<QJsonObject> body;
    QString error; // empty with no body: the dialog stays open quietly (a short name)
    ConfigField field = ConfigField::none;
};
ConfigReading readConfig(const ConfigFields &fields);
// The address the provider posts its reports to: the API base without trailing "/", then
// "/webhooks/whatsapp/wasender/" and the id as one percent-encoded segment.
QString webhookUrl(const QString &apiBaseUrl, const QJsonValue &id);
// "isActive" anything but false.
bool isActiveConfig(const QJsonObject &config);
// The card's second line: provider type · token state · bot · last change.
QString configSummary(const QJsonObject &config);

// ----- templates -----
struct TemplateFields {
    QString name;
    QString body;
    QString language = QStringLiteral("ar");
    QString mediaUrl;
    QString fileName;
    std::optional<QString> id;
};
TemplateFields templateFieldsOf(const std::optional<QJsonObject> &existing);
// None when the name or the body is blank.
std::optional<QJsonObject> readTemplate(const TemplateFields &fields);
// language · "وسائط افتراضية ✓".
QString templateSummary(const QJsonObject &tpl);

// ----- the message log -----
inline constexpr int kLogsPageSize = 50;
struct LogsPage {
    QList<QJsonObject> items;
    int total = 0;
};
LogsPage readLogsPage(const QJsonObject &reply);
QString pagerText(int offset, int total);
bool canGoBack(int offset);
bool canGoNext(int offset, int total);
const QStringList &logStatuses();
enum class LogTone { neutral, success, gold, danger };
LogTone logTone(const QString &status);
// "pending" when the row has none.
QString logStatusOf(const QJsonObject &row);
// messageType · providerRef · the time, empty parts left out.
QString logMetaLine(const QJsonObject &row);

} // namespace whatsapp
