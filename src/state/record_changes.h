#pragma once

// What the program's own writes may have changed on the server, by kind of record, so that every page
// showing records of a kind shows them again once a write to them has ended: the page that made the
// write, and any other page standing meanwhile (a list opened again while a form's create was on its
// way, a list under a detail page that recorded a payment).

#include <QByteArrayView>
#include <QFlags>
#include <QObject>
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
};
Q_DECLARE_FLAGS(RecordKinds, RecordKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(RecordKinds)

// The kinds of record a write to `path` (an API path as the client sent it, "/me/catalog/products/7")
// may change: those of the collection it goes to and of the records its effects reach (a sale changes
// the stock and the customer's debt too). None for a path that changes no record a page lists.
RecordKinds kindsWrittenBy(QStringView path);

// Tells, once per turn of the event loop, which kinds of record the writes that ended since may have
// changed: a write that answered, or whose answer was lost, or that the server had made before.
class RecordChanges : public QObject
{
    Q_OBJECT

public:
    explicit RecordChanges(ApiClient &api, QObject *parent = nullptr);

    // Counts the writes that have ended; a load started when it stood at n shows every write up to n.
    quint64 ended() const { return m_ended; }
    // Counts the writes that have begun (ApiClient::writesBegun).
    quint64 begun() const;

signals:
    // `through`: the count of ended writes the kinds cover; `firstBegan`: the number of the earliest
    // begun among them, as begun() counts them.
    void changed(RecordKinds kinds, quint64 through, quint64 firstBegan);

private:
    void wrote(const QString &path, quint64 began);
    void tell();

    ApiClient &m_api;
    RecordKinds m_pending;
    quint64 m_ended = 0;
    quint64 m_firstBegan = 0;
    bool m_queued = false;
};
