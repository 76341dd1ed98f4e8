#pragma once

// What the program's own writes may have changed on the server, by kind of record, so that every page
// showing records of a kind shows them again once a write to them has ended: the page that made the
// write, and any other page standing meanwhile (a list opened again while a form's create was on its
// way, a list under a detail page that recorded a payment).

#include <QByteArrayView>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringView>

class ApiClient;

enum class RecordKind : quint32 {
    products = 1u << 0,
    categories = 1u << 1,
    // Colours, sizes and models.
    attributes = 1u << 2,
    stock = 1u << 3,
    batches = 1u << 4,
    warehouses = 1u << 5,
    purchaseOrders = 1u << 6,
    suppliers = 1u << 7,
    customers = 1u << 8,
    orders = 1u << 9,
    prescriptions = 1u << 10,
    cashSessions = 1u << 11,
    expenses = 1u << 12,
    deliveries = 1u << 13,
    vehicles = 1u << 14,
    staff = 1u << 15,
    branches = 1u << 16,
    // WhatsApp's providers, templates and log, the notifications and what campaigns send.
    messages = 1u << 17,
    knowledge = 1u << 18,
    company = 1u << 19,
    rates = 1u << 20,
    shifts = 1u << 21,
    storeCart = 1u << 22,
    storeOrders = 1u << 23,
    ads = 1u << 24,
    companies = 1u << 25,
    platformProducts = 1u << 26,
    platformCategories = 1u << 27,
    // The assistant's conversations and their messages.
    conversations = 1u << 28,
};
Q_DECLARE_FLAGS(RecordKinds, RecordKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(RecordKinds)

// The kinds of record a write to `path` (an API path as the client sent it, "/me/catalog/products/7")
// may change: those of the collection it goes to and of the records its effects reach (a sale changes
// the stock and the customer's debt too). None for a path that changes no record a page lists.
RecordKinds kindsWrittenBy(QStringView path);

// The writes that ended in one turn of the event loop, as RecordChanges tells them.
struct RecordNews {
    struct Write {
        RecordKinds kinds;
        // The page whose work began it (see work_owner); none for a write of no page (the outbox's
        // push, the window's prompts, the shift the drawer starts or ends, a confirmed intent's later
        // steps), and none once that page has gone.
        QPointer<QObject> owner;
    };
    QList<Write> writes;
    // The count of ended writes the news covers: a load started when RecordChanges::ended() stood at it
    // or later shows them all.
    quint64 through = 0;

    RecordKinds kinds() const;
};

// Tells, once per turn of the event loop, which writes have ended since, with the kinds of record each
// may have changed: a write that answered, or whose answer was lost, or that the server had made
// before. A run of the outbox's push is told as one, when it has ended.
class RecordChanges : public QObject
{
    Q_OBJECT

public:
    explicit RecordChanges(ApiClient &api, QObject *parent = nullptr);

    // Counts the writes that have ended.
    quint64 ended() const { return m_ended; }

signals:
    void changed(const RecordNews &news);

private:
    void wrote(const QString &path, QObject *owner);
    void tell();

    RecordNews m_pending;
    quint64 m_ended = 0;
    bool m_queued = false;
};
