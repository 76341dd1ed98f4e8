#include "section_screens.h"
#include "test_support.h"
#include "theme/app_theme.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing_support::isolateEnvironment();
    QApplication app(argc, argv);
    testing_support::prepareApplication();
    AppTheme::loadFonts();
    AppTheme::apply(app, false);
    kit::installUxInputRules(app);
    // Pages open one another through the program's own table, as in the program.
    setRouteTable(programRoutes());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
