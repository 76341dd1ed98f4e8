#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class AsyncViewBase;
class Debouncer;
class FrameAction;
class QLabel;
class QLineEdit;
class QAbstractButton;
class StoreCardGrid;

// What one load of the store gives: its categories and the products of the current search and
// category, fetched together.
struct StoreListing {
    QList<QJsonObject> categories;
    QList<QJsonObject> products;
};

// The wholesale store of the platform: a search that waits for the last keystroke, the category chips,
// the grid of products that opens the product sheet, and the cart with the count of its lines.
class PlatformStoreScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformStoreScreen(AppState &state, QWidget *parent = nullptr);
    ~PlatformStoreScreen() override;

    static QString title() { return QStringLiteral("متجر المنصة"); }

    AsyncViewBase *view() const { return m_view; }
    QLineEdit *searchField() const { return m_searchField; }
    QAbstractButton *clearButton() const { return m_clear; }
    FrameAction *cartAction() const { return m_cartAction; }
    // The grid of the current content, when it shows products.
    StoreCardGrid *grid() const;
    QString search() const { return m_search; }
    std::optional<QString> categoryId() const { return m_categoryId; }
    int cartCount() const { return m_cartCount; }
    // The badge's text; empty while it is hidden.
    QString badgeText() const;

    PageTask<> openProduct(QJsonObject product);
    PageTask<> openCart();

signals:
    // A count of the cart's lines has answered or failed.
    void cartCountSettled();

protected:
    // The search box's colours follow the look.
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    void onSearchChanged(const QString &text);
    void applyKey();
    void refreshCartCount();
    PageTask<> countCart();
    void setCartCount(int count);
    QWidget *content(const StoreListing &listing, std::function<void()> reload);

    AppState &m_state;
    QString m_search;
    QString m_pendingSearch;
    std::optional<QString> m_categoryId;
    int m_reloadKey = 0;
    int m_cartCount = 0;
    std::unique_ptr<Debouncer> m_debounce;
    QWidget *m_searchBox = nullptr;
    QLabel *m_searchIcon = nullptr;
    QLineEdit *m_searchField = nullptr;
    QAbstractButton *m_clear = nullptr;
    FrameAction *m_cartAction = nullptr;
    QWidget *m_badge = nullptr;
    AsyncViewBase *m_view = nullptr;
};
