#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;
class QStackedWidget;
class QTabBar;

namespace catalog_editing {
enum class AttrKind;
}

// The company's attribute values in three tabs: colours (with a swatch drawn from the typed code),
// sizes (with a sort order) and models. Each tab loads the first time it is shown and keeps its list
// while the others are shown; its own round button adds a value.
class AttributesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AttributesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("السمات"); }

    void showTab(int index);
    int currentTab() const;
    // The tab's list view; none before the tab was first shown.
    AsyncViewBase *view(int index) const;

    PageTask<> addOrEdit(int tab, std::optional<QJsonObject> value);
    PageTask<> remove(int tab, QJsonObject value);

signals:
    void actionEnded();

private:
    class Tab;
    AppState &m_state;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    QList<Tab *> m_tabPages;
};
