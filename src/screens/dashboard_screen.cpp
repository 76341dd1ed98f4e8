#include "screens/dashboard_screen.h"

#include "state/app_state.h"

#include <QBoxLayout>
#include <QLabel>

DashboardScreen::DashboardScreen(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 0, 16, 0);
    auto *title = new QLabel(DashboardScreen::title(), bar);
    barLayout->addWidget(title);
    barLayout->addStretch();
    layout->addWidget(bar);
    layout->addStretch();
}
