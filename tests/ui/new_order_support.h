#pragma once

// The sale form over a cache filled by a real sync from the stand-in (the grocery's catalog), with
// a serial-tracked phone, a restricted medicine and nuts weighed in grams without a default quantity added to the cache
// only: what the sale form's UI tests share.
#include "data/api_client.h"
#include "data/database.h"
#include "data/database_catalog.h"
#include "data/outbox.h"
#include "screens/pos/new_order_line_card.h"
#include "screens/pos/new_order_screen.h"
#include "support/app_harness.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QTest>
#include <QToolButton>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace neworder {

using testing_support::await;
using testing_support::awaitValue;
using testing_support::waitFor;

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

inline PosCart cartOf(std::initializer_list<std::pair<const char *, double>> entries)
{
    PosCart cart;
    for (const auto &[variant, quantity] : entries)
        cart.set(QString::fromUtf8(variant), quantity);
    return cart;
}

// Counts the catalog rows (products, variants, stock) that the cache's connections, the writing one
// and the reading one, hand out while it lives: how much of the catalog a page read.
class CatalogRowCount
{
public:
    explicit CatalogRowCount(AppDatabase &db) : m_db(db)
    {
        await(m_db.run([this](SQLite::Database &raw) { watch(raw); }));
        await(m_db.read([this](SQLite::Database &raw) { watch(raw); }));
    }
    ~CatalogRowCount()
    {
        await(m_db.run([](SQLite::Database &raw) { sqlite3_trace_v2(raw.getHandle(), 0, nullptr, nullptr); }));
        await(m_db.read([](SQLite::Database &raw) { sqlite3_trace_v2(raw.getHandle(), 0, nullptr, nullptr); }));
    }
    CatalogRowCount(const CatalogRowCount &) = delete;
    CatalogRowCount &operator=(const CatalogRowCount &) = delete;

    int rows() const { return m_rows.load(); }
    // Each statement that handed out catalog rows, with how many, for a failure's message.
    std::string reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        for (auto it = m_bySql.cbegin(); it != m_bySql.cend(); ++it)
            text += std::to_string(it.value()) + " rows: " + it.key().toStdString() + "\n";
        return text;
    }

private:
    void watch(SQLite::Database &raw) { sqlite3_trace_v2(raw.getHandle(), SQLITE_TRACE_ROW, &onRow, this); }
    static int onRow(unsigned, void *self, void *statement, void *)
    {
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        // Statements that read the tables' rows (not their columns' names).
        if (sql && (std::strstr(sql, "FROM cached_") || std::strstr(sql, "JOIN cached_"))) {
            auto *count = static_cast<CatalogRowCount *>(self);
            ++count->m_rows;
            std::lock_guard<std::mutex> lock(count->m_mutex);
            ++count->m_bySql[QString::fromUtf8(sql)];
        }
        return 0;
    }

    AppDatabase &m_db;
    std::atomic<int> m_rows { 0 };
    mutable std::mutex m_mutex;
    QMap<QString, int> m_bySql;
};

class NewOrderFixture : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        signIn("+963900000001");
    }

    void TearDown() override
    {
        navigator.reset();
        harness.reset();
        AppTheme::apply(*qApp, false);
        StandinTest::TearDown();
    }

    // A fresh device signed in as `phone`, its cache filled by a sync, plus the local-only products.
    void signIn(const char *phone)
    {
        navigator.reset();
        harness.reset();
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        ASSERT_TRUE(await(harness->state.login(s(phone), QStringLiteral("demo1234"), false)));
        ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }));
        await(harness->state.runSync(true));
        await(harness->db.write(
            [](SQLite::Database &raw) {
                CatalogWriter writer(raw);
                CachedProduct phoneProduct;
                phoneProduct.id = QStringLiteral("loc-phone");
                phoneProduct.name = QStringLiteral("هاتف تجريبي");
                phoneProduct.basePrice = 1500000;
                phoneProduct.trackingMode = QStringLiteral("serial");
                writer.upsert(phoneProduct);
                writer.upsert(CachedVariant { QStringLiteral("loc-phone-v"), QStringLiteral("loc-phone"),
                    QStringLiteral("أسود 128GB"), QStringLiteral("LOC-PHONE") });
                for (int i = 1; i <= 4; ++i) {
                    CachedSerial serial;
                    serial.id = QStringLiteral("loc-sn-%1").arg(i);
                    serial.variantId = QStringLiteral("loc-phone-v");
                    serial.warehouseId = QStringLiteral("wh-grocery-main");
                    serial.serialNumber = QStringLiteral("35693803564380%1").arg(i);
                    writer.upsert(serial);
                }
                CachedProduct medicine;
                medicine.id = QStringLiteral("loc-med");
                medicine.name = QStringLiteral("أموكسيسيلين 500");
                medicine.basePrice = 8000;
                writer.upsert(medicine);
                writer.upsert(CachedVariant { QStringLiteral("loc-med-v"), QStringLiteral("loc-med") });
                // Weighed in grams without a default quantity.
                CachedProduct nuts;
                nuts.id = QStringLiteral("loc-nuts");
                nuts.name = QStringLiteral("مكسرات مشكلة");
                nuts.basePrice = 60;
                nuts.unitOfMeasure = QStringLiteral("g");
                writer.upsert(nuts);
                writer.upsert(CachedVariant { QStringLiteral("loc-nuts-v"), QStringLiteral("loc-nuts"), std::nullopt,
                    QStringLiteral("LOC-NUTS") });
                writeMeta(raw, QStringLiteral("prescription_product_ids"), QStringLiteral("[\"loc-med\"]"));
            },
            { DbTable::CachedProducts, DbTable::CachedVariants, DbTable::SyncMeta }));
    }

    double sellRate() { return await(loadStoredRate(harness->db)).value().sell; }

    QPointer<NewOrderScreen> open(
        std::optional<PosCart> cart = std::nullopt, int width = 420, int height = 900, NewOrderHooks hooks = {})
    {
        navigator.reset();
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&harness->state);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(width, height);
        navigator->show();
        auto *screen = new NewOrderScreen(harness->state, std::move(cart), std::move(hooks));
        navigator->push(screen);
        EXPECT_TRUE(waitFor([&] { return !screen->loading(); }));
        saves = std::make_shared<int>(0);
        QObject::connect(screen, &NewOrderScreen::saveEnded, [count = saves] { ++*count; });
        return screen;
    }

    template<typename T = QWidget> T *find(QWidget *root, const char *name)
    {
        return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    void click(QWidget *root, const char *name)
    {
        auto *button = find<QAbstractButton>(root, name);
        ASSERT_TRUE(button) << name;
        testing_support::click(button);
    }

    // The row of list `list` whose record has id `key` (the lists build only their visible rows: the
    // row is found through the model), or -1.
    int listRow(QWidget *root, const char *list, const QString &key)
    {
        auto *view = find<QListView>(root, list);
        if (!view || !view->isVisible())
            return -1;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->index(row, 0).data(Qt::UserRole).toString() == key)
                return row;
        }
        return -1;
    }
    void clickListRow(QWidget *root, const char *list, const QString &key)
    {
        const int row = listRow(root, list, key);
        ASSERT_GE(row, 0) << list << " " << key.toStdString();
        auto *view = find<QListView>(root, list);
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        testing_support::clickItem(view, index);
    }

    // Types into a field as the user does (replacing what it holds).
    void type(QLineEdit *field, const QString &text)
    {
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty()) {
            // Key clicks abort on Arabic text; an input-method commit types it as a keyboard would.
            QInputMethodEvent event;
            event.setCommitString(text);
            QApplication::sendEvent(field, &event);
        }
    }
    void type(QWidget *root, const char *name, const QString &text) { type(find<QLineEdit>(root, name), text); }

    // Presses "حفظ البيع" and waits for that save to end (refused, failed or saved).
    void pressSave(NewOrderScreen *screen)
    {
        const int before = *saves;
        click(screen, "save");
        ASSERT_TRUE(waitFor([&] { return *saves > before; }));
    }

    QWidget *topNamed(const char *name) const
    {
        QWidget *top = navigator->topRoute();
        return top && top->objectName() == QLatin1String(name) ? top : nullptr;
    }

    QList<OutboxOrder> outbox() { return await(harness->db.allOutbox()); }
    // The rows whose client reference is not among `known`.
    QList<OutboxOrder> newRows(const QList<OutboxOrder> &known)
    {
        QList<OutboxOrder> rows;
        for (const OutboxOrder &row : outbox()) {
            if (std::none_of(
                    known.cbegin(), known.cend(), [&](const OutboxOrder &k) { return k.clientRef == row.clientRef; }))
                rows.append(row);
        }
        return rows;
    }

    // The order as it goes to the server (without the private company stamp).
    QJsonObject sentOrder(const OutboxOrder &row) { return outboxSendBody(row.payload); }

    bool pageOpen(NewOrderScreen *screen) const { return navigator->pages().contains(screen); }

    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
    std::shared_ptr<int> saves = std::make_shared<int>(0);
};

} // namespace neworder
