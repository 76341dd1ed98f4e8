#pragma once

#include "config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "utils/async.h"

class QNetworkAccessManager;
class QNetworkRequest;
class ApiClientTestAccess;

// Query parameters in the order they are sent; an empty value is left out.
using QueryMap = QList<std::pair<QString, QString>>;

// The application's only road to the back-end's REST interface. One instance lives as long as the
// process and owns the single network manager. Replies come back as decoded JSON: an object, a list,
// or none (a QJsonValue of type Null).
class ApiClient : public QObject
{
    Q_OBJECT

public:
    // How long a request may go without a byte moving before it counts as a network failure.
    enum class Timeout { Read, Write, Long };

    explicit ApiClient(const QString &baseUrl = AppConfig::apiBaseUrl(), QObject *parent = nullptr);
    ~ApiClient() override;

    QString baseUrl() const { return m_baseUrl; }
    QNetworkAccessManager *network() const { return m_network; }

    // The bearer token; "signed in" means that it is set.
    std::optional<QString> accessToken;
    // Run when a 401 arrives while a token is held, once until the next successful reply.
    std::function<void()> onUnauthorized;
    // Renews the session; yields true when a new access token is in place.
    std::function<QCoro::Task<bool>()> onRefresh;

    // Sign-in and renewal go out with fixed headers, are never retried and never start a renewal.
    QCoro::Task<QJsonObject> login(QString phone, QString password);
    QCoro::Task<QJsonObject> refresh(QString refreshToken);

    // Inactivity limits (milliseconds): 15 s for reads, 30 s for other writes, 120 s for the catalog
    // pull, the batch push and uploads. Tests shorten them.
    void setTimeouts(int readMs, int writeMs, int longMs);
    // The pause between read retries; tests replace it to record the pauses.
    void setRetryPause(std::function<QCoro::Task<>(std::chrono::milliseconds)> pause);

    // ----- endpoint methods: one thin method per endpoint -----

private:
    friend class ApiClientTestAccess;

    struct RawReply {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
    };
    using SendStep = std::function<QCoro::Task<RawReply>()>;
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // Building blocks.
    QUrl uri(const QString &path, const QueryMap &query = {}) const;
    Headers authHeaders() const;
    Headers jsonHeaders() const;
    QCoro::Task<QJsonValue> get(QString path, QueryMap query = {}, Timeout timeout = Timeout::Read);
    QCoro::Task<RawReply> getWithRetry(QUrl url, Timeout timeout);
    QCoro::Task<QJsonValue> post(QString path, std::optional<QJsonObject> body, Timeout timeout = Timeout::Write);
    QCoro::Task<QJsonValue> patch(QString path, QJsonObject body);
    QCoro::Task<QJsonValue> put(QString path, QJsonObject body);
    QCoro::Task<> del(QString path);
    QCoro::Task<QJsonValue> sendDecoded(SendStep step);
    QCoro::Task<bool> ensureRefreshed();
    QJsonValue decode(const RawReply &reply);
    QCoro::Task<RawReply> multipartUpload(QUrl url, QByteArray bytes, QString fileName, QString contentType);
    QCoro::Task<QJsonObject> upload(QString path, QByteArray bytes, QString fileName,
                                    QString fallbackType = QStringLiteral("image/jpeg"));
    QCoro::Task<QJsonObject> extractFromImage(QString path, QByteArray bytes, QString fileName);

    static QList<QJsonObject> listOf(const QJsonValue &decoded);
    static QJsonObject mapOf(const QJsonValue &decoded);
    static std::optional<QJsonObject> mapOrNone(const QJsonValue &decoded);
    static std::optional<QString> mimeFromFilename(const QString &fileName);
    static std::optional<QString> mimeFromBytes(const QByteArray &bytes);
    // A server id as one percent-encoded path segment.
    static QString seg(const QString &id);

    // One HTTP exchange; a failure of the transport itself throws NetworkException.
    QNetworkRequest prepare(const QUrl &url, const Headers &headers, Timeout timeout) const;
    QCoro::Task<RawReply> send(QByteArray verb, QUrl url, Headers headers, QByteArray body, Timeout timeout);
    QCoro::Task<QJsonObject> sessionRequest(QString path, QJsonObject body);
    int timeoutMs(Timeout timeout) const;

    QString m_baseUrl;
    QNetworkAccessManager *m_network;
    bool m_unauthorizedSignalled = false;
    std::optional<SharedFuture<bool>> m_refreshInFlight;
    int m_readTimeoutMs = 15000;
    int m_writeTimeoutMs = 30000;
    int m_longTimeoutMs = 120000;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> m_retryPause;
};
