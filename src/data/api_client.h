#pragma once

#include "config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "utils/async.h"
#include "utils/clock.h"

class QFile;
class QNetworkAccessManager;
class UnsureWrites;
class QNetworkRequest;
class QNetworkReply;
class ApiClientTestAccess;

// Query parameters in the order they are sent; an empty value is left out.
using QueryMap = QList<std::pair<QString, QString>>;

// One page of a list the server pages (`limit`, `offset`): its items and, when the server says it
// (X-Total-Count), how many match in all. A server that does not page sends every item at once;
// `whole` is then true and there is no next page to ask for.
struct ListPage {
    QList<QJsonObject> items;
    std::optional<qint64> total;
    bool whole = false;
};

// The application's only road to the back-end's REST interface. One instance lives as long as the
// process and owns the single network manager. Replies come back as decoded JSON: an object, a list,
// or none (a QJsonValue of type Null).
class ApiClient : public QObject
{
    Q_OBJECT

    // What the writes of a WriteRun leave to tell when it ends.
    struct RunNews;
    // A write as it began: the page whose work began it (none for work of no page: see work_owner) and
    // the run it is one of.
    struct WriteBegun {
        QPointer<QObject> owner;
        std::shared_ptr<RunNews> run;
        // Whether the write has been told of: a keyed write and the POST that carries it are one write.
        std::shared_ptr<bool> told;
    };

public:
    // How long a request may go without a byte moving before it counts as a network failure.
    // WrittenAhead: the live send of a row already stored in the outbox, which the push sends later
    // anyway, so the page need not keep the cashier waiting.
    enum class Timeout { Read, Write, Long, WrittenAhead };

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
    // Told of every write the server accepted (its method and path), before its reply is handed back.
    std::function<void(const QByteArray &verb, const QString &path)> onWriteAccepted;

    // Where the keys of the writes that must not happen twice are kept; without a store, each such
    // write goes with a key of its own that nothing keeps.
    void setUnsureWrites(UnsureWrites *writes) { m_unsureWrites = writes; }
    // The next write begun is one of the open run's (see WriteRun); of no page when none is open.
    void nextWriteOfTheRun() { m_nextWrite = WriteBegun { {}, m_openRun.lock(), {} }; }

    // A run of writes of no page that is one piece of news, as a push of the outbox is: its rows go one
    // request each, and a list on screen shows them again once when the run has ended, not once a row.
    // The writes marked by nextWriteOfTheRun() while it stands are told (wroteTo) together when it goes;
    // a run whose writes all were refused, or never went out, tells nothing. One run at a time.
    class WriteRun
    {
    public:
        explicit WriteRun(ApiClient &api);
        ~WriteRun();
        WriteRun(const WriteRun &) = delete;
        WriteRun &operator=(const WriteRun &) = delete;

    private:
        QPointer<ApiClient> m_api;
        std::shared_ptr<RunNews> m_news;
    };

    // Sign-in and renewal go out with fixed headers, are never retried and never start a renewal.
    QCoro::Task<QJsonObject> login(QString phone, QString password);
    QCoro::Task<QJsonObject> refresh(QString refreshToken);

    // Inactivity limits (milliseconds): 15 s for reads, 30 s for other writes, 120 s for the catalog
    // pull, the batch push and uploads, 8 s for the live send of a written-ahead row. Tests shorten them.
    void setTimeouts(int readMs, int writeMs, int longMs);
    void setWrittenAheadTimeout(int ms);
    // The pause between read retries; tests replace it to record the pauses.
    void setRetryPause(std::function<QCoro::Task<>(std::chrono::milliseconds)> pause);

    // Whether the platform reports no network connection at all; see LocalAnswer.
    void setConnectivityOffline(bool offline) { m_connectivityOffline = offline; }
    // The clock that dates a refused connection; tests move it.
    void setClock(const Clock &clock) { m_clock = &clock; }
    // Since when the server is known to be out of reach: the first refused connection (one never made:
    // nothing listens, no route, no such host) after its last reply; none while it answers. It stays
    // known, however long ago that was, until the server answers again (any reply, to a read or a write,
    // whatever its status): a time limit would have a person working through an offline list meet the
    // pauses again each time it ran out. A read of a local answer is still tried once (see LocalAnswer),
    // so a server that comes back is met at the next read.
    std::optional<QDateTime> serverDownSince() const { return m_downSince; }
    // Whether what can wait (a picture) is better not asked of the server now: it is known to be down,
    // or the platform reports no network connection.
    bool serverOutOfReach() const { return m_downSince || m_connectivityOffline; }

    // Marks the reads started while it stands as reads whose caller has an answer of its own (the
    // local cache) when the server cannot be reached. Such a read does not wait on a server the client
    // already knows it cannot reach: while the platform reports no connection it is not sent at all,
    // and while the server is known to be down (serverDownSince) it is tried once, without the pauses.
    // Either way it fails as a network failure, which its caller answers from the cache; a read of no
    // local answer keeps every retry. A task runs up to its first wait as it is made, so the read is
    // marked by the scope it is made in: nothing is awaited while one stands.
    class LocalAnswer
    {
    public:
        explicit LocalAnswer(ApiClient &api) : m_api(api) { ++m_api.m_localAnswers; }
        ~LocalAnswer() { --m_api.m_localAnswers; }
        LocalAnswer(const LocalAnswer &) = delete;
        LocalAnswer &operator=(const LocalAnswer &) = delete;

    private:
        ApiClient &m_api;
    };

    // The credentials of one session, held by work that must go under the session that began it
    // whatever the client holds by the time it is sent (an intent the user confirmed, finished while a
    // sign-out waits for it, or after another user took the device by PIN): the session's access
    // token, carried along when that session is renewed, and its user, under whom its writes keep their
    // keys. Once let go, a request of it that has not gone out yet is refused before it leaves
    // (SessionLetGo); a pin taken while signed out is let go from the start, so nothing of it ever goes
    // without credentials.
    struct SessionPin {
        QString accessToken;
        QString userId;
        bool letGo = false;
    };
    // Pins the session the client holds now, of the user `userId`.
    std::shared_ptr<SessionPin> pinSession(QString userId);
    // The session the client holds ends (a sign-out, a switch of user by PIN): every pin given out is
    // let go, so nothing of the work pinned to it goes any more, under any session's token or none.
    void letGoPins();
    // The pin of the requests being made now (AsSession), none for the client's own session. Work of
    // several requests with waits between them (a sync run) takes it as it begins and makes each later
    // request under it again.
    const std::shared_ptr<SessionPin> &pinnedSession() const { return m_asSession; }

    // Marks the requests started while it stands as requests of `pin`'s session: they carry its token
    // (never the client's own, nor none), renew only while it is the client's session, and a refusal of
    // its token does not end the client's session. As with LocalAnswer, a request is marked by the
    // scope it is made in: nothing is awaited while one stands.
    class AsSession
    {
    public:
        AsSession(ApiClient &api, std::shared_ptr<SessionPin> pin)
            : m_api(api), m_before(std::exchange(api.m_asSession, std::move(pin)))
        { }
        ~AsSession() { m_api.m_asSession = std::move(m_before); }
        AsSession(const AsSession &) = delete;
        AsSession &operator=(const AsSession &) = delete;

    private:
        ApiClient &m_api;
        std::shared_ptr<SessionPin> m_before;
    };

signals:
    // A write ended with the server holding, or maybe holding, something new: it answered, its answer
    // was lost (no definite answer, or a 2xx whose body did not come whole), or the server had made it
    // before. Emitted before the write's caller takes its answer. `owner`: the page whose work began the
    // write, none for a write of no page (see work_owner).
    void wroteTo(const QByteArray &verb, const QString &path, QObject *owner);

public:
    // ----- endpoint methods: one thin method per endpoint -----
    // A path id is sent as one percent-encoded segment. A query value or an optional argument that
    // is empty is not sent. Reads are retried after network failures; writes never are. A write that
    // creates a record, moves stock or money, or messages someone goes with an Idempotency-Key kept
    // by UnsureWrites; when its outcome is not known its error says so (AppError::outcomeUnsure).

    // Session, account and release check.
    QCoro::Task<QJsonObject> pinSwitch(QString userId, QString pin);
    QCoro::Task<QList<QJsonObject>> pinUsers();
    QCoro::Task<QJsonObject> myProfile();
    QCoro::Task<QJsonObject> updateMyProfile(QJsonObject body);
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);
    QCoro::Task<std::optional<QJsonObject>> latestRelease();

    // Company and settings.
    QCoro::Task<QJsonObject> myFeatures();
    QCoro::Task<QJsonObject> myCompany();
    QCoro::Task<QJsonObject> updateCompany(QJsonObject body);
    QCoro::Task<QJsonObject> updateCurrencySettings(QJsonObject body);

    // Synchronisation of the local cache (long inactivity limit).
    QCoro::Task<QJsonObject> pull(std::optional<QString> since);
    // The same request as pull() (renewal, retries, long limit), its reply body left undecoded (as
    // UTF-8) for a streaming parser.
    QCoro::Task<QByteArray> pullBytes(std::optional<QString> since);
    // How much of a reply has arrived: the bytes so far as they came (compressed, when the reply is)
    // and, when the reply gives its length, the whole.
    using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;
    // The same reply written to `file` as it arrives, so a full pull of a large catalog is never held in
    // memory. The file is emptied first (and again before each retry); the caller keeps it open.
    // `progress`, when given, hears of every piece that arrives.
    QCoro::Task<> pullInto(std::optional<QString> since, QFile *file, Progress progress = {});
    QCoro::Task<QJsonObject> push(QList<QJsonObject> orders);

    // Exchange rate of the US dollar.
    QCoro::Task<QJsonObject> currentExchangeRate();
    QCoro::Task<QList<QJsonObject>> exchangeRateHistory();
    QCoro::Task<QList<QJsonObject>> pendingExchangeRates();
    QCoro::Task<QJsonObject> upsertExchangeRate(QJsonObject body);
    QCoro::Task<QJsonObject> approveExchangeRate(QString id);
    QCoro::Task<QJsonObject> rejectExchangeRate(QString id);
    QCoro::Task<QJsonObject> marketUsdQuote();

    // Work shifts.
    QCoro::Task<std::optional<QJsonObject>> currentWorkShift();
    QCoro::Task<QJsonObject> openWorkShift(std::optional<QString> note);
    QCoro::Task<QJsonObject> closeWorkShift(QString shiftId, std::optional<QString> note);
    QCoro::Task<QList<QJsonObject>> listWorkShifts();

    // Categories and attributes.
    QCoro::Task<QList<QJsonObject>> listCategories();
    QCoro::Task<QJsonObject> createCategory(QJsonObject body);
    QCoro::Task<QJsonObject> updateCategory(QString id, QJsonObject body);
    QCoro::Task<> deleteCategory(QString id);
    QCoro::Task<QJsonObject> addCategoryImage(QString id, QByteArray bytes, QString fileName);
    QCoro::Task<QList<QJsonObject>> listColors();
    QCoro::Task<QJsonObject> createColor(QJsonObject body);
    QCoro::Task<QJsonObject> updateColor(QString id, QJsonObject body);
    QCoro::Task<> deleteColor(QString id);
    QCoro::Task<QList<QJsonObject>> listSizes();
    QCoro::Task<QJsonObject> createSize(QJsonObject body);
    QCoro::Task<QJsonObject> updateSize(QString id, QJsonObject body);
    QCoro::Task<> deleteSize(QString id);
    QCoro::Task<QList<QJsonObject>> listModels();
    QCoro::Task<QJsonObject> createModel(QJsonObject body);
    QCoro::Task<QJsonObject> updateModel(QString id, QJsonObject body);
    QCoro::Task<> deleteModel(QString id);

    // Products, variants and images.
    QCoro::Task<QList<QJsonObject>> listProducts(QString search = {}, QString categoryId = {});
    // `limit` products from `offset` of the search within the category.
    QCoro::Task<ListPage> listProductsPage(QString search, QString categoryId, int limit, qint64 offset);
    // `limit` batch-tracked products from `offset` of the search.
    QCoro::Task<ListPage> listBatchProductsPage(QString search, int limit, qint64 offset);
    // How many products match the search: "total", "withoutCategory" and "byCategory" (id → count).
    QCoro::Task<QJsonObject> productCounts(QString search);
    QCoro::Task<QJsonObject> getProduct(QString id);
    QCoro::Task<QJsonObject> createProduct(QJsonObject body);
    QCoro::Task<QJsonObject> updateProduct(QString id, QJsonObject body);
    QCoro::Task<> deleteProduct(QString id);
    // The reply's "barcode" as text; empty when the server sends none.
    QCoro::Task<QString> nextProductBarcode();
    QCoro::Task<QJsonObject> addProductImage(QString productId, QByteArray bytes, QString fileName);
    QCoro::Task<> deleteProductImage(QString imageId);
    QCoro::Task<QJsonObject> extractProductDatesFromImage(QByteArray bytes, QString fileName);
    QCoro::Task<QJsonObject> extractProductInfoFromImage(QByteArray bytes, QString fileName);
    QCoro::Task<QJsonObject> addVariant(QString productId, QJsonObject body);
    QCoro::Task<QJsonObject> updateVariant(QString variantId, QJsonObject body);
    QCoro::Task<> deleteVariant(QString variantId);

    // Drug information (pharmacy).
    QCoro::Task<QList<QJsonObject>> listDrugInfo();
    QCoro::Task<QList<QJsonObject>> findDrugAlternatives(
        QString activeIngredient, std::optional<QString> excludeProductId);
    QCoro::Task<QJsonObject> upsertDrugInfo(QString productId, QJsonObject body);

    // Stock.
    QCoro::Task<QList<QJsonObject>> getStockLevels(bool lowOnly = false, QString warehouseId = {});
    QCoro::Task<ListPage> getStockLevelsPage(bool lowOnly, QString warehouseId, int limit, qint64 offset);
    QCoro::Task<QList<QJsonObject>> listStockMovements();
    QCoro::Task<ListPage> listStockMovementsPage(int limit, qint64 offset);
    // `idempotencyKey` is the outbox row's client reference; the server answers a repeat with its first reply.
    QCoro::Task<QJsonObject> recordMovement(
        QJsonObject body, std::optional<QString> idempotencyKey = std::nullopt, Timeout timeout = Timeout::Write);
    QCoro::Task<QJsonObject> adjustStock(QJsonObject body);
    QCoro::Task<QJsonObject> setReorderPoint(QJsonObject body);
    QCoro::Task<QJsonObject> setReorderRule(QJsonObject body);
    QCoro::Task<QList<QJsonObject>> listBatches();
    QCoro::Task<ListPage> listBatchesPage(int limit, qint64 offset);
    QCoro::Task<QList<QJsonObject>> listExpiringBatches();
    QCoro::Task<QJsonObject> receiveBatch(QJsonObject body);

    // Warehouses, purchase orders and suppliers.
    QCoro::Task<QList<QJsonObject>> listWarehouses();
    QCoro::Task<QJsonObject> createWarehouse(QJsonObject body);
    QCoro::Task<QJsonObject> updateWarehouse(QString id, QJsonObject body);
    QCoro::Task<> deleteWarehouse(QString id);
    QCoro::Task<QList<QJsonObject>> listPurchaseOrders(QString status);
    QCoro::Task<QJsonObject> confirmPurchaseOrder(QString id);
    QCoro::Task<QJsonObject> receivePurchaseOrder(QString id);
    QCoro::Task<QJsonObject> cancelPurchaseOrder(QString id);
    QCoro::Task<QList<QJsonObject>> listSuppliers();
    QCoro::Task<QJsonObject> createSupplier(QJsonObject body);
    QCoro::Task<QJsonObject> updateSupplier(QString id, QJsonObject body);
    QCoro::Task<> deleteSupplier(QString id);

    // Orders, payments and prescriptions.
    QCoro::Task<QList<QJsonObject>> listOrders(QString status = {});
    QCoro::Task<QJsonObject> getOrder(QString id);
    QCoro::Task<QJsonObject> createOrder(QJsonObject body, Timeout timeout = Timeout::Write);
    QCoro::Task<QJsonObject> cancelOrder(QString id);
    QCoro::Task<QJsonObject> fulfillOrder(QString id);
    QCoro::Task<QJsonObject> assignOrderCustomer(QString orderId, QJsonObject body);
    QCoro::Task<QJsonObject> recordPayment(QString orderId, QJsonObject body,
        std::optional<QString> idempotencyKey = std::nullopt, Timeout timeout = Timeout::Write);
    QCoro::Task<QJsonObject> confirmPayment(QString paymentId);
    QCoro::Task<QList<QJsonObject>> listPrescriptions(
        std::optional<QString> orderId, std::optional<QString> customerId);
    QCoro::Task<QJsonObject> createPrescription(QJsonObject body);
    QCoro::Task<> deletePrescription(QString id);

    // Customers.
    QCoro::Task<QList<QJsonObject>> listCustomers(QString search = {});
    QCoro::Task<QJsonObject> getCustomer(QString id);
    QCoro::Task<QJsonObject> customerBalance(QString id);
    QCoro::Task<QList<QJsonObject>> customerOrders(QString id);
    QCoro::Task<QJsonObject> createCustomer(QJsonObject body);
    QCoro::Task<QJsonObject> updateCustomer(QString id, QJsonObject body);
    QCoro::Task<> deleteCustomer(QString id);
    // The server messages the customer on both channels, waiting on the senders under the long limit.
    QCoro::Task<QJsonObject> sendDebtReminder(QString customerId);
    // The body of every debt reminder.
    static QJsonObject debtReminderBody();

    // Accounts, reports, cash sessions and expenses.
    QCoro::Task<QJsonObject> customerLedger(QString customerId);
    QCoro::Task<QJsonObject> supplierLedger(QString supplierId);
    QCoro::Task<QJsonObject> recordCustomerCollection(QString customerId, QJsonObject body);
    QCoro::Task<QJsonObject> recordSupplierPayment(QString supplierId, QJsonObject body);
    QCoro::Task<QJsonObject> accountingSummary();
    // The two dates are written into the address as they are (ISO-8601 UTC times need no encoding).
    QCoro::Task<QJsonObject> accountingProfitLoss(QString startDate, QString endDate);
    QCoro::Task<QList<QJsonObject>> listCashSessions();
    QCoro::Task<std::optional<QJsonObject>> currentCashSession();
    QCoro::Task<QJsonObject> openCashSession(double openingFloat);
    QCoro::Task<QJsonObject> closeCashSession(QString sessionId, double countedCash);
    QCoro::Task<QList<QJsonObject>> listExpenses();
    QCoro::Task<QList<QJsonObject>> listExpenseCategories();
    QCoro::Task<QJsonObject> createExpense(QJsonObject body);

    // Analytics. The report dates go out as ISO-8601 text of the value as given (a local time has
    // no zone suffix).
    QCoro::Task<QJsonObject> analyticsSummary();
    QCoro::Task<QJsonObject> inventoryValuation();
    QCoro::Task<QJsonObject> productSalesReport(QString productId, QDateTime start, QDateTime end);
    QCoro::Task<QJsonObject> categorySalesReport(QString categoryId, QDateTime start, QDateTime end);

    // Deliveries, drivers and vehicles.
    QCoro::Task<QList<QJsonObject>> listDeliveries(std::optional<QString> status);
    QCoro::Task<QJsonObject> getDelivery(QString id);
    QCoro::Task<QJsonObject> createDelivery(QJsonObject body);
    QCoro::Task<QJsonObject> assignDelivery(QString id, QJsonObject body);
    QCoro::Task<QJsonObject> reopenDelivery(QString id);
    QCoro::Task<QJsonObject> changeDeliveryStatus(QString id, QString status, std::optional<QString> reason,
        std::optional<QString> idempotencyKey = std::nullopt, Timeout timeout = Timeout::Write);
    QCoro::Task<QList<QJsonObject>> listDrivers();
    QCoro::Task<QList<QJsonObject>> listAvailableVehicles();
    QCoro::Task<QList<QJsonObject>> myDriverDeliveries(bool all);
    QCoro::Task<QJsonObject> driverChangeStatus(QString id, QString status, std::optional<QString> reason,
        std::optional<QString> idempotencyKey = std::nullopt, Timeout timeout = Timeout::Write);
    QCoro::Task<QJsonObject> reportDriverLocation(double latitude, double longitude);
    QCoro::Task<QList<QJsonObject>> listVehicles();
    QCoro::Task<QJsonObject> createVehicle(QJsonObject body);
    QCoro::Task<QJsonObject> updateVehicle(QString id, QJsonObject body);
    QCoro::Task<> deleteVehicle(QString id);

    // Staff and branches.
    QCoro::Task<QList<QJsonObject>> listStaff();
    QCoro::Task<QJsonObject> createStaff(QJsonObject body);
    QCoro::Task<QJsonObject> updateStaff(QString id, QJsonObject body);
    QCoro::Task<QList<QJsonObject>> listBranches();
    QCoro::Task<QJsonObject> createBranch(QJsonObject body);
    QCoro::Task<QJsonObject> updateBranch(QString id, QJsonObject body);

    // WhatsApp.
    QCoro::Task<QJsonObject> whatsappStatus();
    QCoro::Task<QList<QJsonObject>> listWhatsappConfigs();
    QCoro::Task<QJsonObject> saveWhatsappConfig(QJsonObject body);
    QCoro::Task<> deleteWhatsappConfig(QString id);
    QCoro::Task<QList<QJsonObject>> listWhatsappTemplates();
    QCoro::Task<QJsonObject> saveWhatsappTemplate(QJsonObject body);
    QCoro::Task<> deleteWhatsappTemplate(QString id);
    QCoro::Task<> seedWhatsappTemplates();
    // One result per recipient; a single object reply becomes a list of one.
    // Waits up to the long limit: one request may fan out to 500 recipients.
    QCoro::Task<QList<QJsonObject>> whatsappSend(QString mode, QJsonObject body);
    QCoro::Task<QJsonObject> whatsappLogs(int offset, QString recipient, std::optional<QString> status);

    // Notifications and campaigns.
    QCoro::Task<QList<QJsonObject>> listNotifications(std::optional<QString> channel, std::optional<QString> status);
    QCoro::Task<QList<QJsonObject>> listMessageTemplates();
    // These three wait up to the long limit: a campaign fans out to every customer it reaches. A
    // campaign's dry run ("dryRun": true) writes nothing and goes without a key.
    QCoro::Task<QJsonObject> sendNotification(QJsonObject body);
    QCoro::Task<QJsonObject> campaignBroadcast(QJsonObject body);
    QCoro::Task<QJsonObject> campaignDebtRemindersBulk(QJsonObject body);

    // Assistant and knowledge base.
    QCoro::Task<QList<QJsonObject>> listAiConversations();
    QCoro::Task<QJsonObject> createAiConversation();
    QCoro::Task<QJsonObject> getAiConversation(QString id);
    // Waits up to the long limit: the assistant may search and call tools before it answers.
    QCoro::Task<QJsonObject> sendAiMessage(QString conversationId, QString text);
    QCoro::Task<QList<QJsonObject>> listKnowledge();
    QCoro::Task<QJsonObject> createKnowledge(QJsonObject body);
    QCoro::Task<QJsonObject> updateKnowledge(QString id, QJsonObject body);
    QCoro::Task<> deleteKnowledge(QString id);

    // Ads, the shop's side. `event` is "view", "dismiss" or anything else for a click.
    QCoro::Task<std::optional<QJsonObject>> activeAd();
    QCoro::Task<> recordAdEvent(QString adId, QString event, std::optional<int> buttonIndex);

    // Ads, the operator's side.
    QCoro::Task<QList<QJsonObject>> platformAdminListAds();
    QCoro::Task<QJsonObject> platformAdminCreateAd(QJsonObject body);
    QCoro::Task<QJsonObject> platformAdminUpdateAd(QString id, QJsonObject body);
    QCoro::Task<> platformAdminDeleteAd(QString id);
    QCoro::Task<QJsonObject> platformAdminPublishAd(QString id);
    QCoro::Task<QJsonObject> platformAdminPauseAd(QString id);
    QCoro::Task<QJsonObject> platformAdminAdStats(QString id);
    QCoro::Task<QJsonObject> platformAdminUploadAdMedia(QString id, QByteArray bytes, QString fileName);

    // Companies (operator).
    QCoro::Task<QList<QJsonObject>> platformAdminListCompanies();
    QCoro::Task<QJsonObject> platformAdminUpdateCompany(QString id, QJsonObject body);

    // Shared catalog, the operator's side.
    QCoro::Task<QList<QJsonObject>> platformAdminListProducts();
    QCoro::Task<QJsonObject> platformAdminGetProduct(QString id);
    QCoro::Task<QJsonObject> platformAdminCreateProduct(QJsonObject body);
    QCoro::Task<QJsonObject> platformAdminUpdateProduct(QString id, QJsonObject body);
    QCoro::Task<> platformAdminDeleteProduct(QString id);
    QCoro::Task<QJsonObject> platformAdminAddProductImage(QString productId, QByteArray bytes, QString fileName);
    QCoro::Task<> platformAdminDeleteProductImage(QString imageId);
    QCoro::Task<QList<QJsonObject>> platformAdminListCategories();
    QCoro::Task<QJsonObject> platformAdminCreateCategory(QJsonObject body);
    QCoro::Task<QJsonObject> platformAdminUpdateCategory(QString id, QJsonObject body);
    QCoro::Task<> platformAdminDeleteCategory(QString id);

    // Shared catalog, the shop's side.
    QCoro::Task<QList<QJsonObject>> listPlatformCatalogProducts(std::optional<QString> categoryId, QString search);
    QCoro::Task<QList<QJsonObject>> listPlatformCatalogCategories();
    QCoro::Task<QJsonObject> getPlatformCatalogProduct(QString id);
    QCoro::Task<QJsonObject> adoptPlatformProduct(QString id, QJsonObject body);

    // Wholesale store.
    QCoro::Task<QList<QJsonObject>> platformStoreProducts(std::optional<QString> categoryId, QString search);
    QCoro::Task<QList<QJsonObject>> platformStoreCategories();
    QCoro::Task<QJsonObject> platformStoreProduct(QString id);
    QCoro::Task<QJsonObject> platformStoreCart();
    QCoro::Task<QJsonObject> addToPlatformCart(QJsonObject body);
    QCoro::Task<QJsonObject> updatePlatformCartItem(QString itemId, double quantity);
    // Removes the item, then reads the cart back and returns it.
    QCoro::Task<QJsonObject> removePlatformCartItem(QString itemId);
    QCoro::Task<QJsonObject> platformStoreCredit();
    QCoro::Task<QJsonObject> platformStoreCheckout(QJsonObject body);
    QCoro::Task<QList<QJsonObject>> platformStoreOrders(std::optional<QString> status);
    QCoro::Task<QJsonObject> platformStoreOrder(QString id);
    QCoro::Task<QJsonObject> cancelPlatformStoreOrder(QString id);
    QCoro::Task<QJsonObject> payPlatformOrder(QString id, QString method);
    QCoro::Task<QJsonObject> confirmPlatformOrderReceipt(QString id, std::optional<QString> warehouseId);

private:
    // The reply shapes of the endpoint methods, over the building blocks below.
    QCoro::Task<QList<QJsonObject>> getList(QString path, QueryMap query = {});
    // `limit` items from `offset`, with the server's count when it gives one.
    QCoro::Task<ListPage> getPage(QString path, QueryMap query, int limit, qint64 offset);
    QCoro::Task<QJsonObject> getMap(QString path, QueryMap query = {}, Timeout timeout = Timeout::Read);
    QCoro::Task<std::optional<QJsonObject>> getMapOrNone(QString path, QueryMap query = {});
    QCoro::Task<QJsonObject> postMap(QString path, std::optional<QJsonObject> body, Timeout timeout = Timeout::Write,
        std::optional<QString> idempotencyKey = std::nullopt);
    // A POST that writes nothing (a dry run, a PIN switch): its failure is a plain one, whatever the answer.
    QCoro::Task<QJsonObject> askMap(QString path, QJsonObject body, Timeout timeout);
    // A write that must not happen twice, under the key UnsureWrites keeps for it.
    QCoro::Task<QJsonObject> postOnceMap(
        QString path, std::optional<QJsonObject> body, Timeout timeout = Timeout::Write);
    QCoro::Task<> postOnceNothing(QString path, std::optional<QJsonObject> body);
    QCoro::Task<> postNothing(QString path, std::optional<QJsonObject> body);
    QCoro::Task<QJsonObject> patchMap(QString path, QJsonObject body);
    QCoro::Task<QJsonObject> putMap(QString path, QJsonObject body);

private:
    friend class ApiClientTestAccess;

    struct RawReply {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        // The server answered with the reply it gave before to the same Idempotency-Key.
        bool replayed = false;
        // A list's count of every matching item (X-Total-Count), when the server gives it.
        std::optional<qint64> totalCount;
    };
    // What came off the wire for one reply.
    struct Wire {
        // The body's bytes as they came, before their coding was undone.
        qint64 bytes = 0;
        // A compressed body's stream reached its end and undid cleanly.
        bool whole = true;
        // Qt had sent the whole request.
        bool requestSent = false;
    };
    using SendStep = std::function<QCoro::Task<RawReply>()>;
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // Building blocks.
    QUrl uri(const QString &path, const QueryMap &query = {}) const;
    Headers authHeaders() const;
    Headers jsonHeaders() const;
    // `totalCount`, when given, hears the list's count of every matching item.
    QCoro::Task<QJsonValue> get(QString path, QueryMap query = {}, Timeout timeout = Timeout::Read,
        std::optional<qint64> *totalCount = nullptr);
    // `collect`: read the body while it arrives into one buffer (a large reply is not copied at the end).
    // `sink`: the body goes to this file instead (emptied first). Network failures are tried again
    // after pauses, but for a read marked by LocalAnswer while the server is known to be out of reach.
    QCoro::Task<RawReply> getWithRetry(
        QUrl url, Timeout timeout, bool collect = false, QFile *sink = nullptr, Progress progress = {});
    QCoro::Task<QJsonValue> post(QString path, std::optional<QJsonObject> body, Timeout timeout = Timeout::Write,
        std::optional<QString> idempotencyKey = std::nullopt, bool *replayed = nullptr);
    // Runs `send` (one request that carries the key it is given, whose reply it checks for its shape,
    // and that says whether the server replayed an earlier reply) under the key kept for the write of
    // `method`, `path` and `body`. A definite answer lets the key go: a refusal, a request that never
    // went out, a 2xx (its body read or not), a replay. Only an unknown outcome keeps it. Every failure
    // it throws is marked with its outcome (AppError::outcome), and a replay is thrown as
    // ReplayedWriteException: the server did nothing new.
    QCoro::Task<QJsonValue> once(QByteArray method, QString path, QByteArray body,
        std::function<QCoro::Task<QJsonValue>(QString key, bool *replayed)> send);
    // A PATCH, PUT or DELETE (`body` none: no body). Its failure carries what became of it, as a
    // keyed write's does (AppError::outcome): unsure, unread, or none for a refusal.
    QCoro::Task<QJsonValue> change(QByteArray verb, QString path, std::optional<QJsonObject> body);
    QCoro::Task<QJsonValue> patch(QString path, QJsonObject body);
    QCoro::Task<QJsonValue> put(QString path, QJsonObject body);
    QCoro::Task<> del(QString path);
    // `replayed`, when given, hears whether the server answered with a reply it gave before;
    // `totalCount` the list's count of every matching item.
    QCoro::Task<QJsonValue> sendDecoded(
        SendStep step, bool *replayed = nullptr, std::optional<qint64> *totalCount = nullptr);
    // Numbers a write as it begins. A write made of another (a keyed write and the POST that carries it)
    // hands its number to the one it makes next (nextWriteBegan), which takes it as its own.
    WriteBegun beginWrite();
    void writeAccepted(const char *verb, const QString &path, const WriteBegun &began);
    // A write whose failure leaves the server holding, or maybe holding, what it sent.
    void writeMayHaveLanded(const QByteArray &verb, const QString &path, const WriteBegun &began);
    // Marks the failure of a write with what became of it (AppError::outcome) and tells of it.
    void writeFailed(const QByteArray &verb, const QString &path, std::exception_ptr failure, const WriteBegun &began);
    // Tells of a write that ended with the server holding, or maybe holding, something new: at once, or
    // with its run when it is one of a run still standing.
    void tellWrote(const QByteArray &verb, const QString &path, const WriteBegun &began);
    // A POST sent without a key of the client's keeping (none, or the outbox row's own), whose failure is
    // marked as a change's is.
    QCoro::Task<QJsonValue> postUnkeyed(QString path, std::optional<QJsonObject> body, Timeout timeout = Timeout::Write,
        std::optional<QString> idempotencyKey = std::nullopt);
    // One exchange, repeated once after a renewal when it is refused with 401 while a token is held
    // (and, for a pinned request, while its session is the client's own).
    QCoro::Task<RawReply> sendRenewed(SendStep step);
    // Whether `pin` (none: the client's own) is the session the client holds now.
    bool isOwnSession(const std::shared_ptr<SessionPin> &pin) const;
    // Renewed from `before`, the session's pins carry its new token.
    void carryPins(const QString &before);
    QCoro::Task<bool> ensureRefreshed();
    // What a reply's body holds: JSON (none for an empty body), or text that is not JSON and why.
    struct ParsedBody {
        QJsonValue value { QJsonValue::Null };
        bool isJson = true;
        QString error;
    };
    // Bodies from this size on are read off the UI thread.
    static constexpr qsizetype kLargeBody = 256 * 1024;
    static ParsedBody parseBody(QByteArray body, QByteArray contentType);
    // `ownSession`: the reply answers a request of the client's own session (not of another session's
    // pin), whose refusal with 401 tells onUnauthorized.
    QJsonValue decode(const RawReply &reply, bool ownSession = true);
    QJsonValue decodeParsed(const RawReply &reply, const ParsedBody &parsed, bool ownSession = true);
    QCoro::Task<RawReply> multipartUpload(
        QUrl url, QByteArray bytes, QString fileName, QString contentType, QByteArray idempotencyKey);
    QCoro::Task<QJsonObject> upload(
        QString path, QByteArray bytes, QString fileName, QString fallbackType = QStringLiteral("image/jpeg"));
    // An upload that adds a record (a picture, an ad's media), under a kept key as postOnceMap.
    QCoro::Task<QJsonObject> uploadOnce(
        QString path, QByteArray bytes, QString fileName, QString fallbackType = QStringLiteral("image/jpeg"));
    QCoro::Task<QJsonObject> extractFromImage(QString path, QByteArray bytes, QString fileName);

    static QList<QJsonObject> listOf(const QJsonValue &decoded);
    static QJsonObject mapOf(const QJsonValue &decoded);
    // The object a change answered with; a reply of another shape is a change whose answer was unread.
    QJsonObject changedMap(const QJsonValue &reply);
    static std::optional<QJsonObject> mapOrNone(const QJsonValue &decoded);
    static std::optional<QString> mimeFromFilename(const QString &fileName);
    static std::optional<QString> mimeFromBytes(const QByteArray &bytes);
    // A server id as one percent-encoded path segment.
    static QString seg(const QString &id);

    // One HTTP exchange; a failure of the transport itself throws NetworkException.
    QNetworkRequest prepare(const QUrl &url, const Headers &headers, Timeout timeout) const;
    QCoro::Task<RawReply> send(QByteArray verb, QUrl url, Headers headers, QByteArray body, Timeout timeout);
    // `body`: what the reply's bytes made (empty when they went to a file). A body shorter than its
    // declared length, or a compressed one whose stream did not end, is a cut connection; a failure
    // before any status carries whether the request can have reached the server.
    static RawReply readReply(QNetworkReply *reply, QByteArray body, const Wire &wire);
    // A finished reply read whole and its coding undone.
    static RawReply readWhole(QNetworkReply *reply, bool requestSent);
    // Qt may finish a reply whose connection closed early (the last bytes and the close read together)
    // as if it were whole: a body shorter than its declared length is a cut connection.
    static bool cutShort(int status, const QByteArray &declaredLength, qint64 wireBytes);
    QCoro::Task<RawReply> receive(
        QUrl url, Headers headers, Timeout timeout, QFile *sink = nullptr, Progress progress = {});
    QCoro::Task<QJsonObject> sessionRequest(QString path, QJsonObject body);
    int timeoutMs(Timeout timeout) const;
    // Reads a finished exchange, marking the server down at a refused connection, by a read or a write
    // alike, and up again at any reply. The client may be gone by the time its exchange ends.
    template<typename Read> static RawReply noteReach(const QPointer<ApiClient> &self, Read read);

    QString m_baseUrl;
    QNetworkAccessManager *m_network;
    bool m_unauthorizedSignalled = false;
    std::optional<SharedFuture<bool>> m_refreshInFlight;
    int m_readTimeoutMs = 15000;
    int m_writeTimeoutMs = 30000;
    int m_longTimeoutMs = 120000;
    int m_writtenAheadTimeoutMs = 8000;
    std::function<QCoro::Task<>(std::chrono::milliseconds)> m_retryPause;
    UnsureWrites *m_unsureWrites = nullptr;
    // The number the next write begun takes as its own (see beginWrite).
    std::optional<WriteBegun> m_nextWrite;
    // The run whose writes are told together (see WriteRun), while one stands.
    std::weak_ptr<RunNews> m_openRun;
    bool m_connectivityOffline = false;
    int m_localAnswers = 0;
    const Clock *m_clock = &Clock::system();
    // See serverDownSince.
    std::optional<QDateTime> m_downSince;
    // The pin of the requests being made now (AsSession); a request that goes on after a wait takes it
    // again around each request it makes then.
    std::shared_ptr<SessionPin> m_asSession;
    // The pins given out, followed through their session's renewals.
    std::vector<std::weak_ptr<SessionPin>> m_pins;
};
