#pragma once

// Reads that ask the server first and, when it cannot be reached (isNetworkError), answer from the
// local cache in the shape of the server's JSON: categories, products, one order and the order list.
// A server the client already knows it cannot reach (it refused a connection and has not answered since,
// or there is no network at all) is not waited on: the cache answers at once (ApiClient::LocalAnswer). The order list
// also holds the sales still waiting in the outbox, so a sale made offline is listed at once. Any other failure (a
// refusal, a malformed reply) reaches the caller unchanged.

#include "data/database_rows.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class AppDatabase;

// The products of one list read. From the server: its maps as they came. From the cache: the matching
// cached rows, each shaped as the server's map only when it is asked for (shaping every row of a large
// cache at once takes seconds).
class ProductList
{
public:
    // What a cached list is shaped from, shared by the copies of the list.
    struct Cache;

    ProductList() = default;
    explicit ProductList(QList<QJsonObject> maps);
    ProductList(std::shared_ptr<const Cache> cache, QList<qsizetype> rows);

    qsizetype size() const { return m_cache ? m_rows.size() : m_maps.size(); }
    bool isEmpty() const { return size() == 0; }
    // The product at `index` as the server's map.
    QJsonObject at(qsizetype index) const;
    // Its "categoryId" as text, empty when it has none; read without shaping the map.
    QString categoryIdAt(qsizetype index) const;
    // Its "id" as text; read without shaping the map.
    QString idAt(qsizetype index) const;
    QList<QJsonObject> toList() const;
    // Answered from the cache because the server could not be reached.
    bool fromCache() const { return bool(m_cache); }
    // The cached stock totals a cached list was shaped with; empty for the server's list.
    QHash<QString, qint64> cachedStock() const;

private:
    QList<QJsonObject> m_maps;
    std::shared_ptr<const Cache> m_cache;
    QList<qsizetype> m_rows;
};

// Where the pages of one products list come from: its first page settles it for the next ones, so a
// list never mixes the server's order with the cache's.
enum class ProductsSource { server, cache };

struct ProductsPage {
    ProductList products;
    ProductsSource source = ProductsSource::server;
    // No page follows: fewer came than were asked for, or the server sent its whole list at once (it
    // does not page).
    bool last = true;
};

// How many products match a search: in all, those without a category, and per category id.
struct ProductCounts {
    qint64 total = 0;
    qint64 withoutCategory = 0;
    QHash<QString, qint64> byCategory;
};

class OfflineRepository
{
public:
    OfflineRepository(ApiClient &api, AppDatabase &db);

    // The signed-in company: unsent sales of another company are not listed under it. Without one,
    // every unsent sale is.
    void setCompanyProbe(std::function<std::optional<QString>()> probe);

    QCoro::Task<QList<QJsonObject>> listCategories();
    // From the cache: active products of the category (when one is given) whose name, sku or barcode
    // contains the trimmed search text once both are folded as the till and the server fold them
    // (foldForSearch: case, hamza forms, harakat, tatweel, Arabic-Indic digits).
    QCoro::Task<QList<QJsonObject>> listProducts(QString search, QString categoryId = {});
    // The same read, with the cache's products shaped only as they are asked for.
    QCoro::Task<ProductList> browseProducts(QString search, QString categoryId = {});
    // `limit` products of that read from `offset`: the server's page or, when it cannot be reached, the
    // cache's (read a page at a time by SQL). With `from`, from there only: a server that cannot be
    // reached then fails the read.
    QCoro::Task<ProductsPage> browseProductsPage(QString search, QString categoryId, int limit, qint64 offset,
        std::optional<ProductsSource> from = std::nullopt);
    // How many products match the search: the server's counts or, when it cannot be reached, the
    // cache's (its active products, matched as the cache's pages are). With `from`, from there only;
    // from the server, one known to be out of reach fails it at once all the same, as the cache's counts
    // are there for the caller to take.
    QCoro::Task<ProductCounts> productCounts(QString search, std::optional<ProductsSource> from = std::nullopt);
    // From the cache when the server is unreachable; an order that is not cached then throws
    // ApiException "الطلب غير متوفر محلياً الآن" with status 404.
    QCoro::Task<QJsonObject> getOrder(QString id);
    // Orders of the status (every order when none or empty), newest first, with the unsent sales.
    QCoro::Task<QList<QJsonObject>> listOrders(std::optional<QString> status = std::nullopt);

    // The server's order as cached at the last pull, completed from the row's columns where the cached
    // object lacks a member or holds null there.
    static QJsonObject mapCachedOrderPayload(const CachedOrder &row);
    // The total of an unsent sale: quantity × unit price over its items, less the discount and plus
    // the tax; the plain sum when that is not above zero.
    static double estimatePendingOrderTotal(const QJsonObject &payload);

private:
    QCoro::Task<ProductList> cachedProducts(QString search, QString categoryId);
    QCoro::Task<ProductsPage> cachedProductsPage(QString search, QString categoryId, int limit, qint64 offset);
    QCoro::Task<ProductCounts> cachedProductCounts(QString search);
    QCoro::Task<QList<QJsonObject>> mergeWithPendingOrders(QList<QJsonObject> orders, std::optional<QString> status);

    ApiClient &m_api;
    AppDatabase &m_db;
    std::function<std::optional<QString>()> m_companyProbe;
};
