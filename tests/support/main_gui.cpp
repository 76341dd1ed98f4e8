/*
 * Runs the GoogleTest cases under a QGuiApplication, isolating the environment before Qt is
 * constructed.
 */
#include "test_support.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing_support::isolateEnvironment();
    QGuiApplication app(argc, argv);
    testing_support::prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
