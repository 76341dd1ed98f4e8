#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;

// What a size-capped download brought back.
struct CappedReply {
    // The HTTP status, 0 when no reply arrived.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    // The body was, or was announced to be, larger than the cap; the transfer was stopped and `body`
    // is empty.
    bool tooLarge = false;
    QByteArray body;

    bool ok() const { return !tooLarge && error == QNetworkReply::NoError && status >= 200 && status <= 299; }
    // No reply at all (refused, cut, timed out) as opposed to a reply with an error status.
    bool networkFailed() const
    {
        return !tooLarge && error != QNetworkReply::NoError
            && (status == 0 || error < QNetworkReply::ContentAccessDenied);
    }
};

// GETs `request` through `network`, reading at most `maxBytes`: a larger Content-Length or a body
// that grows past the cap aborts the transfer at once, so a hostile or broken server cannot fill the
// memory. `started`, when given, receives the reply as soon as it exists (to abort it from outside).
// Never throws.
QCoro::Task<CappedReply> fetchCapped(QNetworkAccessManager &network, QNetworkRequest request, qint64 maxBytes,
    std::function<void(QNetworkReply *)> started = {});
