#pragma once

// The program's own window against the real stand-in: an application state over its own database
// (the app harness), the session restored as at start-up, the window shown at a phone's size, and
// the message bar held so that no message leaves before the test has read it.

#include "app.h"
#include "seed_ids.h"
#include "support/app_harness.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "widgets/navigator.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <memory>

class AppWindowTest : public StandinTest
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        StandinTest::SetUp();
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        testing_support::await(harness->state.restoreSession());
        window = std::make_unique<EmployeeApp>(harness->state);
        window->resize(420, 800);
        window->show();
        testing_support::holdSnackBars(*navigator());
    }
    void TearDown() override
    {
        window.reset();
        StandinTest::TearDown();
    }

    RootNavigator *navigator() const { return window->navigator(); }

    // Signs the owner in through the application state, as the sign-in page does.
    void signInOwner()
    {
        testing_support::await(harness->state.login(
            QString::fromLatin1(standin::seed::kOwnerPhone), QString::fromLatin1(standin::seed::kPassword), false));
    }

    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<EmployeeApp> window;
};
