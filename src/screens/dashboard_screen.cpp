/*
 * Builds the home page as one section frame around a body that stacks the expiry alert bar over a
 * placeholder, which takes the remaining height. Opening the bar pushes the expiring products
 * page.
 */
#include "screens/dashboard_screen.h"

#include "screens/inventory/expiring_products_screen.h"
#include "screens/section_placeholder.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/ux/expiry_alert_bar.h"

#include <QBoxLayout>

DashboardScreen::DashboardScreen(AppState &state, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The expiry alerts sit at the top of the home page's content.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *alertRow = new QVBoxLayout;
    alertRow->setContentsMargins(16, 12, 16, 0);
    m_expiryBar = new ExpiryAlertBar(state, body);
    alertRow->addWidget(m_expiryBar);
    column->addLayout(alertRow);
    column->addWidget(sectionNotReadyBody(), 1);
    // The handler keeps the address of the AppState for later presses, so that object must outlive
    // this page. With no navigator around, a press does nothing.
    AppState *app = &state;
    connect(m_expiryBar, &ExpiryAlertBar::opened, this, [this, app] {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->push(new ExpiringProductsScreen(*app));
    });
    m_frame = new AdaptiveScaffold(state, AppSection::dashboard, title(), body);
    layout->addWidget(m_frame);
}
