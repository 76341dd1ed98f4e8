#pragma once

#include "data/api_client.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QComboBox;

namespace parts {
class PageFeed;
} // namespace parts

// The batch-tracked products a searchable box offers, as the server finds them. The box starts with
// the first page found for no text; when the server holds more than that page, the text typed in the
// box asks for the products matching it once the typing rests, and they replace the box's items. The
// products found, for no text or for the text typed, are read a page at a time: the next page joins
// the box as its list is scrolled near its end.
class BatchProductBox : public QObject
{
    Q_OBJECT

public:
    // Reads `limit` batch-tracked products from `offset` of those found for `text`.
    using Find = std::function<QCoro::Task<ListPage>(QString text, int limit, qint64 offset)>;

    static constexpr int kPageSize = 100;

    // The first page, for the load of the page that holds the box.
    static QCoro::Task<ListPage> first(const Find &find) { return find(QString(), kPageSize, 0); }

    BatchProductBox(QComboBox *box, Find find, const ListPage &first, const QString &placeholder);

    // A product the box has offered, by its id.
    std::optional<QJsonObject> product(const QString &id) const;
    // Every product the box has offered, in the order first offered.
    const QList<QJsonObject> &offered() const { return m_offered; }

signals:
    // The box holds the products found for the text typed.
    void refilled();

private:
    static PageTask<> findFirst(QComboBox *box, BatchProductBox *self, QString text, quint64 generation);
    // The box offers `products` alone.
    void fill(const QList<QJsonObject> &products);
    // The box offers `products` after those it offers.
    void add(const QList<QJsonObject> &products);
    // Keeps `product` among those offered; false when it was offered before.
    bool remember(const QJsonObject &product);
    void askServer();
    void land(const QString &text, const ListPage &page);

    QComboBox *m_box;
    Find m_find;
    QString m_placeholder;
    QList<QJsonObject> m_offered;
    QHash<QString, qsizetype> m_byId;
    QString m_text;
    quint64 m_generation = 0;
    QTimer m_rest;
    parts::PageFeed *m_feed = nullptr;
};
