#include "screens/accounting/financial_dashboard_screen.h"

#include "screens/section_placeholder.h"
#include "widgets/adaptive_scaffold.h"

#include <QBoxLayout>

FinancialDashboardScreen::FinancialDashboardScreen(AppState &state, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::accounting, title(), sectionNotReadyBody()));
}
