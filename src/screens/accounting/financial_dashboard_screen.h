#pragma once

#include "services/financial_summary.h"

#include <QWidget>

class AppState;
template<typename T> class AsyncView;

// The company's money on one page: the cash in the drawer and whether a session is open, what
// customers owe and what is owed to suppliers, and the profit and loss of the current calendar month.
// Every figure is the server's; the page asks, reads and formats.
class FinancialDashboardScreen : public QWidget
{
    Q_OBJECT

public:
    explicit FinancialDashboardScreen(AppState &state, QWidget *parent = nullptr);
    ~FinancialDashboardScreen() override;

    static QString title() { return QStringLiteral("اللوحة المالية"); }

    AsyncView<financial_summary::FinData> *view() const { return m_view; }
    int reloadCounter() const { return m_reloadCounter; }
    // Loads the page again under a new key; the month is worked out again.
    void refresh();

private:
    QWidget *buildContent(const financial_summary::FinData &data);

    AsyncView<financial_summary::FinData> *m_view = nullptr;
    int m_reloadCounter = 0;
};
