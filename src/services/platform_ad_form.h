#pragma once

// The operator's ad form without its widgets: the values the form holds, the body it sends, the
// checks of a picked media file, and the save that creates an ad once and then only updates it.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ApiClient;

namespace ad_form {

inline constexpr qint64 kMaxImageBytes = 5LL * 1024 * 1024;
inline constexpr qint64 kMaxVideoBytes = 25LL * 1024 * 1024;

struct ButtonRow {
    QString label;
    QString target = QStringLiteral("external");
    QString url;
};

struct Values {
    QString title;
    QString body;
    QString contentType = QStringLiteral("image");
    QString audience = QStringLiteral("all");
    QString displayMode = QStringLiteral("auto_dismiss");
    QString frequency = QStringLiteral("once_per_user");
    QString secondsText = QStringLiteral("8");
    QString priorityText = QStringLiteral("0");
    bool dismissible = true;
    std::optional<QDateTime> startsAt;
    std::optional<QDateTime> endsAt;
    // Chosen codes and ids, each once, in the order they were chosen; the body sends them in a fixed
    // order.
    QStringList companyTypes;
    QStringList companyIds;
    QList<ButtonRow> buttons;
};

// The form's start: the defaults of a new ad, or what the edited ad holds (times in local time);
// always at least one button row.
Values valuesFromAd(const std::optional<QJsonObject> &ad);

// Adds the code when absent, removes it when present.
void toggle(QStringList &chosen, const QString &code);

// The body to send, keys in the order the server documents them, or the Arabic reason it cannot
// be sent (a missing title or target, seconds or priority that are not whole numbers).
struct BodyOutcome {
    std::optional<QJsonObject> body;
    QString error;
};
BodyOutcome buildBody(const Values &values);

// Why a picked file may not be used, from its name and its size alone (nothing read yet), or none.
std::optional<QString> mediaRefusal(const QString &contentType, const QString &fileName, qint64 size);

// "1024 ك.ب" below a mebibyte, "1.5 م.ب" from one up.
QString sizeLabel(qint64 bytes);

// A file chosen on the computer, measured before it is read.
class PickedFile
{
public:
    virtual ~PickedFile() = default;
    virtual QString name() const = 0;
    virtual qint64 size() const = 0;
    // Throws AppError when the file cannot be read.
    virtual QByteArray readAll() = 0;
};

// A file on disk.
std::unique_ptr<PickedFile> localFile(const QString &path);

// What the form keeps of a file it accepted.
struct Media {
    QByteArray bytes;
    QString name;
};

// The file's bytes once name and size pass mediaRefusal; otherwise the refusal, with nothing read.
struct MediaOutcome {
    std::optional<Media> media;
    QString error;
};
MediaOutcome acceptFile(const QString &contentType, PickedFile &file);

// What one form keeps between its saves: the ad's id, from the moment its create answers. The form and
// each of its saves share it, so a save that goes on after the form has gone still has it.
class Draft
{
public:
    explicit Draft(std::optional<QString> existingId = std::nullopt) : m_id(std::move(existingId)) { }

    const std::optional<QString> &id() const { return m_id; }
    bool isEditing() const { return m_id.has_value(); }
    void setId(QString id) { m_id = std::move(id); }

private:
    std::optional<QString> m_id;
};

// One save of a form's ad, which goes on to its end whatever becomes of the form. The first save of a
// new ad creates it, and the draft holds its id as soon as the create answers, so every later save
// (after a failed upload, say) updates that ad instead of creating a second one. Media is uploaded when
// given and the ad is not text only. Throws the failure of the write or of the upload; the id is kept
// either way.
QCoro::Task<QJsonObject> save(
    ApiClient &api, std::shared_ptr<Draft> draft, QJsonObject body, std::optional<Media> media);

} // namespace ad_form
