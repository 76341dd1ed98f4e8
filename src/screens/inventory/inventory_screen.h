#pragma once

#include "data/database_rows.h"
#include "widgets/page_task.h"
#include "widgets/scanner/barcode_scanner.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class AsyncViewBase;
class QListView;
class QTabBar;
class StockLevelsTab;
class MovementsTab;

// What the page opens besides its own sheets; unset members use the program's own.
struct InventoryHooks {
    // The scanner's camera and clock; unset: the device's camera setting.
    std::function<ScannerSetup(AppState &state)> scannerSetup;
    // The product picker of the movement sheet; unset: pickProduct over the local cache.
    std::function<QCoro::Task<std::optional<CachedVariant>>(QWidget *context)> pickVariant;
};

// The inventory section: stock levels per variant and warehouse as the server reports them, with the
// movement sheet (receipts and returns written ahead, counts posted directly) and the two reorder
// dialogs; and the history of stock movements. Both tabs keep their state while the other shows.
class InventoryScreen : public QWidget
{
    Q_OBJECT

public:
    enum class LevelAction { reorderPoint, reorderRule };

    explicit InventoryScreen(AppState &state, InventoryHooks hooks = {}, QWidget *parent = nullptr);
    ~InventoryScreen() override;

    static QString title() { return QStringLiteral("المخزون"); }

    QTabBar *tabBar() const { return m_tabs; }
    AsyncViewBase *levelsView() const;
    AsyncViewBase *movementsView() const;
    // The list of the levels or of the movements while it shows, else none.
    QListView *levelsList() const;
    QListView *movementsList() const;
    // Where a level's action sits in the levels list's viewport.
    QRect levelActionRect(int row, LevelAction action) const;
    // The floating "حركة جديدة" button (shown with the levels tab only).
    QWidget *newMovementButton() const { return m_fab; }

    // The levels tab's state.
    const QList<QJsonObject> &warehouses() const;
    bool warehousesLoaded() const;
    std::optional<QString> chosenWarehouse() const;
    bool lowOnly() const;
    int reloadCounter() const;
    // The levels tab's operations, as its controls run them.
    void chooseWarehouse(std::optional<QString> warehouseId);
    void toggleLowOnly();
    PageTask<> recordMovement();
    PageTask<> setReorderPoint(QJsonObject level);
    PageTask<> setReorderRule(QJsonObject level);

signals:
    // The warehouses' one load has ended (also when it failed).
    void warehousesReady();
    // An operation of the levels tab has ended, whatever its outcome.
    void operationEnded();

private:
    AppState &m_state;
    QTabBar *m_tabs;
    StockLevelsTab *m_levels;
    MovementsTab *m_movements;
    QWidget *m_fab;
};
