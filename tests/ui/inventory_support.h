#pragma once

// The inventory area's screens over a signed-in application state against the real stand-in, in a
// window of their own: helpers to find overlays and fields, type, and click.
#include "section_screens.h"
#include "seed_ids.h"
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/snack_bar_support.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace inventory_test {

using testing_support::await;
namespace seed = standin::seed;

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

using testing_support::waitFor;

class InventoryFixture : public StandinTest
{
protected:
    void SetUp() override { StandinTest::SetUp(); }
    void TearDown() override
    {
        navigator.reset();
        if (harness)
            waitFor([&] { return !harness->state.syncing(); });
        harness.reset();
        StandinTest::TearDown();
    }

    // Signs in and waits for the first sync the sign-in starts.
    void signIn(const char *phone)
    {
        harness = std::make_unique<AppHarness>(standin.baseUrl());
        ASSERT_TRUE(await(harness->state.login(s(phone), s(seed::kPassword), false)));
        ASSERT_TRUE(waitFor([&] {
            return !standin.requests(QStringLiteral("/api/me/sync/pull")).isEmpty() && !harness->state.syncing();
        }));
    }

    AppState &state() { return harness->state; }
    QString token(const char *phone = seed::kOwnerPhone) { return standin.accessToken(s(phone)); }

    // A window whose root page is made by `root`; sections open the program's own screens.
    void openWindow(std::function<QWidget *()> root, int width = 420, int height = 860)
    {
        navigator = std::make_unique<RootNavigator>(std::move(root));
        navigator->setAppState(&state());
        navigator->setSectionFactory(createSectionScreen);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(width, height);
        navigator->show();
    }

    QWidget *top() const { return navigator->topRoute(); }
    bool waitForRoute(const char *name)
    {
        return waitFor([&] { return top() && top()->objectName() == QLatin1String(name); });
    }
    template<typename T = QWidget> T *in(QWidget *root, const char *name)
    {
        return &testing_support::childOf<T>(root, name);
    }
    void click(QWidget *widget) { testing_support::click(widget); }
    // Replaces a field's text as typing would (Arabic text through a text event).
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field, &erase);
        if (!text.isEmpty()) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QApplication::sendEvent(field, &press);
        }
    }

    // The bodies of the requests to `path` as JSON objects.
    QList<QJsonObject> bodies(const QString &path, const QByteArray &method = "POST")
    {
        QList<QJsonObject> out;
        for (const QJsonValue &entry : standin.requests(path, method))
            out.append(QJsonDocument::fromJson(entry[QStringLiteral("body")].toString().toUtf8()).object());
        return out;
    }

    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
};

} // namespace inventory_test
