#pragma once

#include "services/financial_summary.h"
#include "widgets/parts/loaded_section_page.h"

class AppState;

// The company's money on one page: the cash in the drawer and whether a session is open, what
// customers owe and what is owed to suppliers, and the profit and loss of the current calendar month.
// Every figure is the server's; the page asks, reads and formats.
class FinancialDashboardScreen : public parts::LoadedSectionPage<financial_summary::FinData>
{
    Q_OBJECT

public:
    explicit FinancialDashboardScreen(AppState &state, QWidget *parent = nullptr);
    ~FinancialDashboardScreen() override;

    static QString title() { return QStringLiteral("اللوحة المالية"); }

private:
    QWidget *buildContent(const financial_summary::FinData &data) override;
};
