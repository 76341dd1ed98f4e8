#pragma once

#include "screens/platform_catalog/platform_product_form_screen.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class ApiClient;
class AppState;
class AsyncViewBase;

namespace kit {
class ExtendedFab;
} // namespace kit
class QStackedWidget;
class QTabBar;

// The operator's shared catalog: its products (with what each is for and whether the wholesale
// store offers it) and its categories (their tree and the kinds of shop each is meant for), in two
// tabs under one floating button that follows the tab.
class PlatformCatalogManageScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformCatalogManageScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("إدارة كتالوج المنصة"); }

    // Tests give the product form a fake picker and camera.
    void setFormHooks(PlatformProductFormHooks hooks) { m_formHooks = std::move(hooks); }

    void showTab(int index);
    int currentTab() const;
    AsyncViewBase *productsView() const { return m_productsView; }
    AsyncViewBase *categoriesView() const { return m_categoriesView; }
    QWidget *floatingButton() const;

    PageTask<> newProduct();
    PageTask<> editProduct(QString id);
    PageTask<> deleteProduct(QJsonObject product);
    // Without a category: a new one.
    PageTask<> editCategory(std::optional<QJsonObject> category);
    PageTask<> deleteCategory(QJsonObject category);

signals:
    // An action of the screen ended, whatever its outcome.
    void actionEnded();

private:
    QWidget *buildProducts(const QList<QJsonObject> &products, std::function<void()> reload);
    QWidget *buildCategories(const QList<QJsonObject> &categories, std::function<void()> reload);
    void toast(const QString &text);
    using Delete = QCoro::Task<> (ApiClient::*)(QString id);
    // Asks under `title` whether `record` goes and, on yes, sends `remove` of its id; `list` shows its
    // records again in place whenever the server may hold the delete.
    PageTask<> deleteAfterAsking(QString title, QJsonObject record, Delete remove, AsyncViewBase *list);
    PageTask<> openProduct(std::optional<QString> id);

    AppState &m_state;
    PlatformProductFormHooks m_formHooks;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    kit::ExtendedFab *m_fab = nullptr;
    AsyncViewBase *m_productsView = nullptr;
    AsyncViewBase *m_categoriesView = nullptr;
};
