#include "screens/staff/switch_user_screen.h"

#include "screens/section_placeholder.h"
#include "widgets/adaptive_scaffold.h"

#include <QBoxLayout>

SwitchUserScreen::SwitchUserScreen(AppState &state, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::switchUser, title(), sectionNotReadyBody()));
}
