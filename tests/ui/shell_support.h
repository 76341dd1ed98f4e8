#pragma once

// What the shell's tests share: a scripted back-end that signs in a user of a chosen role and
// answers the work-shift routes, an application state over it, and readers of the frame's widgets.
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace shell_test {

using Response = ScriptedServer::Response;

struct Backend {
    QString role = QStringLiteral("company_employee");
    // Absent: the reply carries no name.
    std::optional<QString> name = QStringLiteral("سامر");
    QString userId = QStringLiteral("u7");
    // The company's platform-store switch, as GET /me/features gives it.
    bool platformStore = true;
    // The body of GET /me/shifts/current.
    QByteArray currentShift = "null";
    Response openReply = Response::json(201, R"({"id": "s9", "startedAt": "2026-03-05T06:00:00Z"})");
    Response closeReply = Response::json(200, R"({"id": "s9", "durationMinutes": 95})");

    ScriptedServer server { [this](const ScriptedServer::Request &r) { return answer(r); } };

    Response answer(const ScriptedServer::Request &r)
    {
        if (r.target.endsWith("/auth/login") || r.target.endsWith("/auth/refresh")) {
            QJsonObject user { { "id", userId }, { "role", role }, { "companyId", "c1" } };
            if (name)
                user.insert("name", *name);
            const QJsonObject reply { { "accessToken", "A" }, { "refreshToken", "R" }, { "user", user } };
            return Response::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        if (r.target.endsWith("/me/features"))
            return Response::json(
                200, platformStore ? R"({"platformStoreEnabled": true})" : R"({"platformStoreEnabled": false})");
        if (r.target.endsWith("/me/shifts/current"))
            return Response::json(200, currentShift);
        if (r.target.endsWith("/me/shifts/open"))
            return openReply;
        if (r.target.contains("/me/shifts/") && r.target.endsWith("/close"))
            return closeReply;
        // One message of each channel, so the notifications page has its cards.
        if (r.target.contains("/me/notifications") && !r.target.contains("/templates"))
            return Response::json(200,
                R"([{"channel": "whatsapp", "status": "sent", "recipient": "+963944000001", "body": "طلبك جاهز"},
                    {"channel": "sms", "status": "queued", "recipient": "+963944000002", "body": "تذكير"},
                    {"channel": "email", "status": "failed", "recipient": "a@b.c", "body": "فاتورة"},
                    {"channel": "app", "status": "sent", "recipient": "u7", "body": "تنبيه"}])");
        return Response::json(200, "{}");
    }

    int count(const QByteArray &suffix) const
    {
        return int(std::count_if(
            server.requests.begin(), server.requests.end(), [&](const auto &r) { return r.target.endsWith(suffix); }));
    }
};

// Runs the event loop until `done` holds; fails the test after `ms`.
using testing_support::waitFor;

// Signs in through the back-end and waits for the shift load that every sign-in starts.
inline void signIn(Backend &backend, AppHarness &app, bool remember = false)
{
    const int loads = backend.count("/me/shifts/current");
    testing_support::await(app.state.login(QStringLiteral("+963900000003"), QStringLiteral("demo1234"), remember));
    // The load has landed once it opened the shift or asked for the prompt.
    ASSERT_TRUE(waitFor([&] {
        return backend.count("/me/shifts/current") > loads
            && (app.state.workShiftId().has_value() || app.state.shiftPromptRequested());
    }));
    QCoreApplication::processEvents();
}

// Widgets of `kind` under `root` that are shown, in the order they stand from top to bottom.
template<typename T> QList<T *> inColumnOrder(QWidget *root, const QString &name = QString())
{
    QList<T *> found;
    for (T *w : root->findChildren<T *>(name)) {
        if (w->isVisibleTo(root))
            found.append(w);
    }
    std::sort(found.begin(), found.end(),
        [root](QWidget *a, QWidget *b) { return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y(); });
    return found;
}

// The frame of the page on top of the stack.
inline AdaptiveScaffold *frameOf(RootNavigator &navigator)
{
    QWidget *page = navigator.topPage();
    if (!page)
        return nullptr;
    if (auto *frame = qobject_cast<AdaptiveScaffold *>(page))
        return frame;
    for (AdaptiveScaffold *frame : page->findChildren<AdaptiveScaffold *>()) {
        if (frame->isVisibleTo(page))
            return frame;
    }
    return nullptr;
}

inline QWidget *railOf(AdaptiveScaffold *frame)
{
    return frame->findChild<QWidget *>(QStringLiteral("sideRail"));
}

// The rail's entries as their labels, top to bottom.
inline QStringList railLabels(AdaptiveScaffold *frame)
{
    QStringList labels;
    for (QAbstractButton *item : inColumnOrder<QAbstractButton>(railOf(frame), QStringLiteral("railItem")))
        labels << item->text();
    return labels;
}

inline QAbstractButton *railItem(AdaptiveScaffold *frame, AppSection section)
{
    for (QAbstractButton *item : railOf(frame)->findChildren<QAbstractButton *>(QStringLiteral("railItem"))) {
        if (item->property("section").toInt() == int(section))
            return item;
    }
    return nullptr;
}

// The drawer's list as text: "# heading", "—" for a divider, the label of an entry, and the outbox
// entry as its label followed by " [count]" when a pill shows.
inline QStringList drawerLines(AppDrawer *drawer)
{
    QWidget *list = drawer->findChild<QWidget *>(QStringLiteral("drawerList"));
    QStringList lines;
    for (QWidget *w : inColumnOrder<QWidget>(list)) {
        if (w->objectName() == QLatin1String("drawerHeading"))
            lines << QStringLiteral("# ") + static_cast<QLabel *>(w)->text();
        else if (w->objectName() == QLatin1String("drawerDivider"))
            lines << QStringLiteral("—");
        else if (w->objectName() == QLatin1String("drawerEntry") || w->objectName() == QLatin1String("drawerOutbox"))
            lines << static_cast<QAbstractButton *>(w)->text();
    }
    return lines;
}

inline QAbstractButton *drawerEntry(AppDrawer *drawer, AppSection section)
{
    for (QAbstractButton *entry : drawer->findChildren<QAbstractButton *>()) {
        if ((entry->objectName() == QLatin1String("drawerEntry")
                || entry->objectName() == QLatin1String("drawerOutbox"))
            && entry->property("section").toInt() == int(section))
            return entry;
    }
    return nullptr;
}

// Opens the drawer with its menu button and waits until it has slid in.
inline AppDrawer *openDrawer(AdaptiveScaffold *frame)
{
    auto *menu = frame->findChild<QAbstractButton *>(QStringLiteral("drawerButton"));
    if (!menu || !menu->isVisible())
        return nullptr;
    testing_support::click(menu);
    waitFor([frame] { return !frame->isDrawerMoving(); });
    return frame->drawer();
}

// The texts of the buttons of the dialog on top, in reading order (right to left).
inline QStringList dialogActions(QWidget *dialog)
{
    // Laid out once the window has had its turn.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QList<QWidget *> buttons;
    for (QWidget *w : dialog->findChildren<QWidget *>(QStringLiteral("dialogAction")))
        buttons << w;
    // Buttons of one row are centred on one line, whatever their heights.
    std::sort(buttons.begin(), buttons.end(), [dialog](QWidget *a, QWidget *b) {
        const QPoint ca = a->mapTo(dialog, a->rect().center());
        const QPoint cb = b->mapTo(dialog, b->rect().center());
        return std::abs(ca.y() - cb.y()) > 4 ? ca.y() < cb.y() : ca.x() > cb.x();
    });
    QStringList texts;
    for (QWidget *w : buttons)
        texts << w->accessibleName();
    return texts;
}

inline QString dialogText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Clicks the button of the dialog on top whose text is `text`.
inline bool pressDialogAction(QWidget *dialog, const QString &text)
{
    for (QWidget *w : dialog->findChildren<QWidget *>(QStringLiteral("dialogAction"))) {
        if (w->accessibleName() == text) {
            testing_support::click(w);
            return true;
        }
    }
    return false;
}

} // namespace shell_test
