#include "screens/logistics/vehicles_screen.h"

#include "screens/section_placeholder.h"
#include "widgets/adaptive_scaffold.h"

#include <QBoxLayout>

VehiclesScreen::VehiclesScreen(AppState &state, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::vehicles, title(), sectionNotReadyBody()));
}
