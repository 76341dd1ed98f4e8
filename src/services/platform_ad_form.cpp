/*
 * Converts a stored ad into editable form values and those values back into a request body, then
 * writes the ad and its media. buildBody and acceptFile both answer with either a result or an
 * Arabic reason, so a refused form or file reaches the caller as text. save takes the finished
 * body and the accepted media, and shares the Draft with its caller so that the id learned from a
 * create is there for the next save. Times are local in Values and UTC in the body.
 */
#include "services/platform_ad_form.h"

#include "data/api_client.h"
#include "format.h"
#include "utils/app_error.h"
#include "utils/company_types.h"
#include "utils/json_text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace ad_form {

namespace {
QString textOf(const QJsonValue &value)
{
    return json_text::textOf(value, json_text::Numbers::shortest, json_text::Booleans::words);
}

// The fallback stands in for a missing key or a null; an empty string that the ad really holds
// does not trigger it.
QString textOr(const QJsonObject &ad, const QString &key, const QString &fallback)
{
    const QJsonValue v = ad.value(key);
    return v.isNull() || v.isUndefined() ? fallback : textOf(v);
}

// Anything but a string that parses as an ISO time gives none, so an unreadable time shows as
// unset. On a machine at UTC+3, 09:00Z becomes 12:00.
std::optional<QDateTime> localTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

// Keeps the first of any repeats, so ["a","b","a"] gives a, b. A value that is not an array reads
// as an empty list.
QStringList textsOf(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        const QString t = textOf(v);
        if (!out.contains(t))
            out.append(t);
    }
    return out;
}

// Undoes localTime's shift: 12:00 at UTC+3 goes out as 09:00:00Z. This format carries whole
// seconds, so milliseconds read from the ad are dropped here.
QString utcIso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}
} // namespace

Values valuesFromAd(const std::optional<QJsonObject> &ad)
{
    Values v;
    if (ad) {
        const QJsonObject &a = *ad;
        v.title = textOr(a, u"title"_s, {});
        v.body = textOr(a, u"body"_s, {});
        v.priorityText = textOr(a, u"priority"_s, u"0"_s);
        v.secondsText = textOr(a, u"autoDismissSeconds"_s, u"8"_s);
        // Passing the field's own value as the fallback keeps the default set in the struct when
        // the ad lacks the key.
        v.contentType = textOr(a, u"contentType"_s, v.contentType);
        v.audience = textOr(a, u"audience"_s, v.audience);
        v.displayMode = textOr(a, u"displayMode"_s, v.displayMode);
        v.frequency = textOr(a, u"frequency"_s, v.frequency);
        // Only a JSON false turns this off; a missing key or a null leaves the ad dismissible.
        v.dismissible = a.value(u"dismissible"_s) != QJsonValue(false);
        v.startsAt = localTime(a.value(u"startsAt"_s));
        v.endsAt = localTime(a.value(u"endsAt"_s));
        v.companyTypes = textsOf(a.value(u"companyTypes"_s));
        v.companyIds = textsOf(a.value(u"companyIds"_s));
        for (const QJsonValue &b : a.value(u"buttons"_s).toArray()) {
            if (!b.isObject())
                continue;
            const QJsonObject button = b.toObject();
            v.buttons.append(ButtonRow { textOr(button, u"label"_s, {}), textOr(button, u"target"_s, u"external"_s),
                textOr(button, u"url"_s, {}) });
        }
    }
    if (v.buttons.isEmpty())
        v.buttons.append(ButtonRow {});
    return v;
}

void toggle(QStringList &chosen, const QString &code)
{
    // removeAll returns how many it removed, so zero means the code was absent and must be added.
    // A code taken out and chosen again moves to the end.
    if (!chosen.removeAll(code))
        chosen.append(code);
}

BodyOutcome buildBody(const Values &v)
{
    const QString title = v.title.trimmed();
    if (title.isEmpty())
        return { std::nullopt, u"عنوان الإعلان مطلوب"_s };
    if (v.audience == u"by_type"_s && v.companyTypes.isEmpty())
        return { std::nullopt, u"يجب اختيار نوع متجر واحد على الأقل"_s };
    if (v.audience == u"specific"_s && v.companyIds.isEmpty())
        return { std::nullopt, u"يجب اختيار شركة واحدة على الأقل"_s };

    // An empty field keeps its default; anything else typed must read whole, or it is refused
    // rather than sent as a number the operator did not type.
    qint64 seconds = 8;
    // The seconds are read in this one mode, so unreadable text left in the field does not block a
    // save in another mode.
    if (v.displayMode == u"auto_dismiss"_s && !v.secondsText.trimmed().isEmpty()) {
        const auto read = readTypedWhole(v.secondsText);
        if (!read)
            return { std::nullopt, u"ثواني الاختفاء التلقائي يجب أن تكون عدداً صحيحاً"_s };
        seconds = *read;
    }
    qint64 priority = 0;
    if (!v.priorityText.trimmed().isEmpty()) {
        const auto read = readTypedWhole(v.priorityText);
        if (!read)
            return { std::nullopt, u"الأولوية يجب أن تكون عدداً صحيحاً"_s };
        priority = *read;
    }

    QJsonArray buttons;
    for (const ButtonRow &row : v.buttons) {
        const QString label = row.label.trimmed();
        const QString url = row.url.trimmed();
        const bool store = row.target == u"platform_store"_s;
        // An incomplete row is skipped, not refused, which also keeps the blank row added by
        // valuesFromAd out of the body. A store button needs no link, so its label is enough.
        if (label.isEmpty() || (!store && url.isEmpty()))
            continue;
        QJsonObject button { { u"label"_s, label }, { u"target"_s, row.target } };
        if (!store)
            button.insert(u"url"_s, url);
        buttons.append(button);
    }

    QJsonObject body;
    body.insert(u"title"_s, title);
    if (!v.body.trimmed().isEmpty())
        body.insert(u"body"_s, v.body.trimmed());
    body.insert(u"contentType"_s, v.contentType);
    body.insert(u"audience"_s, v.audience);
    QJsonArray types;
    if (v.audience == u"by_type"_s) {
        // In the fixed order of the store types, whatever order they were ticked in.
        for (const CompanyType &t : kCompanyTypes()) {
            if (v.companyTypes.contains(t.code))
                types.append(t.code);
        }
        // Codes that the fixed list lacks follow the known ones instead of being lost. With a list
        // of a, b, c and choices c, x, a, the body gets a, c, x.
        for (const QString &code : v.companyTypes) {
            if (!types.contains(code))
                types.append(code);
        }
    }
    body.insert(u"companyTypes"_s, types);
    // Both arrays are sent for every audience, but filled just for their own, so choices left over
    // from another audience stay out.
    body.insert(u"companyIds"_s, v.audience == u"specific"_s ? json_text::chosenSet(v.companyIds) : QJsonArray());
    body.insert(u"displayMode"_s, v.displayMode);
    if (v.displayMode == u"auto_dismiss"_s)
        body.insert(u"autoDismissSeconds"_s, seconds);
    body.insert(u"dismissible"_s, v.dismissible);
    body.insert(u"frequency"_s, v.frequency);
    body.insert(u"priority"_s, priority);
    if (v.startsAt)
        body.insert(u"startsAt"_s, utcIso(*v.startsAt));
    if (v.endsAt)
        body.insert(u"endsAt"_s, utcIso(*v.endsAt));
    body.insert(u"buttons"_s, buttons);
    return { body, {} };
}

std::optional<QString> mediaRefusal(const QString &contentType, const QString &fileName, qint64 size)
{
    // Both limits are inclusive: a video of exactly 26,214,400 bytes passes and one byte more is
    // refused. The name is lowered first, so "CLIP.MP4" counts as MP4.
    if (contentType == u"video"_s) {
        if (!fileName.toLower().endsWith(u".mp4"_s))
            return u"صيغة الفيديو المسموحة هي MP4 فقط"_s;
        if (size > kMaxVideoBytes)
            return u"حجم الفيديو يتجاوز 25 ميغابايت"_s;
        return std::nullopt;
    }
    if (size > kMaxImageBytes)
        return u"حجم الصورة يتجاوز 5 ميغابايت"_s;
    return std::nullopt;
}

QString sizeLabel(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // Kilobytes are rounded to the nearest whole, so 1,048,575 bytes reads 1024 and 100 bytes
    // reads 0. 1,572,864 bytes reads 1.5 in the larger unit.
    if (bytes < mebibyte)
        return QString::number(qRound64(double(bytes) / 1024)) + u" ك.ب"_s;
    return QString::number(double(bytes) / mebibyte, 'f', 1) + u" م.ب"_s;
}

namespace {
// Holds the path alone and asks the disk on every call, so size() can differ from the length of
// what readAll() returns later.
class LocalFile final : public PickedFile
{
public:
    explicit LocalFile(QString path) : m_path(std::move(path)) { }
    QString name() const override { return QFileInfo(m_path).fileName(); }
    qint64 size() const override { return QFileInfo(m_path).size(); }
    QByteArray readAll() override
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(u"تعذّر قراءة الملف"_s);
        return file.readAll();
    }

private:
    QString m_path;
};
} // namespace

std::unique_ptr<PickedFile> localFile(const QString &path)
{
    return std::make_unique<LocalFile>(path);
}

MediaOutcome acceptFile(const QString &contentType, PickedFile &file)
{
    const QString name = file.name();
    // Refusing on the measured size first avoids loading an oversized file into memory.
    if (auto refusal = mediaRefusal(contentType, name, file.size()))
        return { std::nullopt, *refusal };
    try {
        QByteArray bytes = file.readAll();
        // The file may have grown between the measure and the read.
        if (auto refusal = mediaRefusal(contentType, name, bytes.size()))
            return { std::nullopt, *refusal };
        return { Media { std::move(bytes), name }, {} };
    } catch (const AppError &e) {
        return { std::nullopt, e.text() };
    }
}

QCoro::Task<QJsonObject> save(
    ApiClient &api, std::shared_ptr<Draft> draft, QJsonObject body, std::optional<Media> media)
{
    QJsonObject saved;
    if (const std::optional<QString> id = draft->id()) {
        auto update = api.platformAdminUpdateAd(*id, body);
        saved = co_await std::move(update);
    } else {
        auto create = api.platformAdminCreateAd(body);
        saved = co_await std::move(create);
        // The id goes into the draft before the upload starts. If the upload then throws, the next
        // save finds the id and takes the update branch.
        const QString made = saved.value(u"id"_s).toString();
        if (!made.isEmpty())
            draft->setId(made);
    }
    if (media && body.value(u"contentType"_s).toString() != u"rich_text"_s) {
        const QString name = media->name.isEmpty() ? u"ad-media"_s : media->name;
        auto upload = api.platformAdminUploadAdMedia(draft->id().value_or(QString()), media->bytes, name);
        // The upload's answer replaces the one from the write, so the caller gets the result of
        // the last request made.
        saved = co_await std::move(upload);
    }
    co_return saved;
}

} // namespace ad_form
