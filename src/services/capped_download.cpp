/*
 * Downloads a reply while two signal handlers watch its announced and received size, then copies
 * status, error and body into a CappedReply. The handlers share one flag with the coroutine, which
 * tells a stop for size from other aborts.
 */
#include "services/capped_download.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <memory>

namespace {

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

QCoro::Task<CappedReply> fetchCapped(QNetworkAccessManager &network, QNetworkRequest request, qint64 maxBytes,
    std::function<void(QNetworkReply *)> started)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network.get(request));
    QNetworkReply *raw = reply.get();
    if (started)
        started(raw);
    auto tooLarge = std::make_shared<bool>(false);
    auto refuseLarge = [raw, tooLarge, maxBytes](qint64 size) {
        // The flag is set before abort, which emits signals of its own, so a handler run from
        // inside it does not abort again.
        if (size > maxBytes && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw,
        [raw, refuseLarge] { refuseLarge(raw->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    // total is -1 when the size is unknown, and the larger of the two is then what has arrived.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
        [refuseLarge](qint64 received, qint64 total) { refuseLarge(std::max(received, total)); });
    co_await raw;

    CappedReply result;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    result.tooLarge = *tooLarge;
    result.error = raw->error();
    result.errorString = raw->errorString();
    if (!result.tooLarge && result.error == QNetworkReply::NoError) {
        result.body = raw->readAll();
        // Checks the bytes actually read as well, since the handlers see only reported sizes.
        if (result.body.size() > maxBytes) {
            result.tooLarge = true;
            result.body.clear();
        }
    }
    co_return result;
}
