#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QWidget>

class AppState;
class AsyncViewBase;

// The prescriptions register: the company's prescriptions narrowed by a customer or an order id, the
// sheet that records a new one, and deletion after a question.
class PrescriptionsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PrescriptionsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الوصفات الطبية"); }

    AsyncViewBase *view() const { return m_view; }
    PageTask<> openCreate();
    PageTask<> remove(QJsonObject prescription);

signals:
    void actionEnded();

private:
    // Loads the list again with the filters as typed now.
    void applyFilters();
    void clearFilters();
    void reload();

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
    QString m_customerFilter;
    QString m_orderFilter;
    int m_reload = 0;
};
