#include "test_support.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing_support::isolateEnvironment();
    QApplication app(argc, argv);
    testing_support::prepareApplication();
    AppTheme::loadFonts();
    AppTheme::apply(app, false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
