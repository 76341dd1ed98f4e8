#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class AsyncViewBase;
class Debouncer;
class QLineEdit;
class QToolButton;
class SharedCatalogGrid;

// The shared catalog as a shop's owner or manager browses it: a search that waits for a pause in the
// typing, the category chips (also when nothing matches), and a grid of cards, each adding its
// product to the shop through the adoption sheet or opening the shop's own copy.
class PlatformCatalogScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformCatalogScreen(AppState &state, QWidget *parent = nullptr);
    ~PlatformCatalogScreen() override;

    static QString title() { return QStringLiteral("كتالوج المنصة"); }

    // One load: the categories and the products of the chosen category and search.
    struct Page {
        QList<QJsonObject> categories;
        QList<QJsonObject> products;
    };

    AsyncViewBase *view() const { return m_view; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *clearButton() const { return m_clear; }
    // The grid of the current content, none while there is no product to show.
    SharedCatalogGrid *grid() const;
    QString appliedSearch() const { return m_search; }
    std::optional<QString> categoryId() const { return m_categoryId; }

    void chooseCategory(std::optional<QString> id);
    PageTask<> adopt(QJsonObject product);
    void open(const QJsonObject &product);

signals:
    // An adoption sheet opened from this page has closed, whatever its answer.
    void adoptionEnded();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applySearch(const QString &text);
    void reload();
    QWidget *content(const Page &page);

    AppState &m_state;
    QString m_search;
    std::optional<QString> m_categoryId;
    int m_reloadTick = 0;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_clear = nullptr;
    AsyncViewBase *m_view = nullptr;
    std::unique_ptr<Debouncer> m_debounce;
};
