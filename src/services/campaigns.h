#pragma once

// Campaigns without widgets: the bodies of a broadcast and of a bulk debt reminder, the key a real
// run is sent under, and the summary of the server's reply as the page shows it. The server picks
// the customers and sends every message; these only shape what is asked of it and read its answer.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace campaigns {

// The channels in the order their chips are shown.
const QStringList &channelCodes();
QString channelLabel(const QString &code);
// `selected` with `code` added at its end or removed. The bodies send the channels sorted, whatever
// the order they were chosen in.
QStringList toggledChannel(const QStringList &selected, const QString &code, bool on);

struct Audience {
    QString code;
    QString label;
};
const QList<Audience> &audiences();

inline constexpr int kMaxMessage = 1000;

// The typed minimum debt: empty is 0 (every debtor, as the button says); a whole number of zero or
// more, in either digits, is itself; anything else (a fraction, a grouped number, letters) is none,
// so a slip of the keyboard never widens a real send to every debtor.
std::optional<qint64> readMinimumDebt(const QString &text);

// The request a tab's button asks for, or the message that stops it.
struct Request {
    std::optional<QJsonObject> body;
    QString error;
};
Request broadcastRequest(const QStringList &channels, const QString &audience, const QString &message, bool dryRun);
Request debtRemindersRequest(const QStringList &channels, const QString &minimum, bool dryRun);

// One channel's outcome for one customer.
enum class Outcome { none, success, failure };

struct SummaryRow {
    QString name; // "—" when absent
    // The phone, isolated left to right ("—" when absent), then " · دَين: " and the amount when one
    // is given.
    QString detail;
    Outcome whatsapp = Outcome::none;
    Outcome sms = Outcome::none;
};

struct Summary {
    QString targeted = QStringLiteral("0");
    QString sent = QStringLiteral("0");
    QString failed = QStringLiteral("0");
    QString skipped = QStringLiteral("0");
    QList<SummaryRow> rows;
};
// Missing totals read "0"; result entries that are not objects are skipped.
Summary readSummary(const QJsonObject &reply);

} // namespace campaigns
