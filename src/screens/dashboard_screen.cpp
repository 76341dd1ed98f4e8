#include "screens/dashboard_screen.h"

#include "screens/section_placeholder.h"
#include "widgets/adaptive_scaffold.h"

#include <QBoxLayout>

DashboardScreen::DashboardScreen(AppState &state, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new AdaptiveScaffold(state, AppSection::dashboard, title(), sectionNotReadyBody());
    layout->addWidget(m_frame);
}
