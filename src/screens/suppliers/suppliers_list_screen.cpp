#include "screens/suppliers/suppliers_list_screen.h"

#include "screens/section_placeholder.h"
#include "widgets/adaptive_scaffold.h"

#include <QBoxLayout>

SuppliersListScreen::SuppliersListScreen(AppState &state, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::suppliers, title(), sectionNotReadyBody()));
}
