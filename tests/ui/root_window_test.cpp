// The window's root: title, direction, splash, the login/dashboard switch and both looks.
#include "app.h"
#include "data/api_client.h"
#include "data/database.h"
#include "format.h"
#include "screens/home/dashboard_screen.h"
#include "screens/login/login_screen.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/app_harness.h"
#include "support/contrast_support.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "theme/icons.h"
#include "utils/clock.h"
#include "widgets/navigator.h"
#include "widgets/printing_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>

using testing_support::await;

namespace {

struct RootFixture : ::testing::Test, AppHarness {
};

RootScreen *rootOf(EmployeeApp &window)
{
    return qobject_cast<RootScreen *>(window.navigator()->topPage());
}

TEST_F(RootFixture, SplashUntilRestoredThenLogin)
{
    QSettings().remove("theme_mode");
    EmployeeApp window(state);
    window.resize(420, 780);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELMAR — إدارة المتجر"));
    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    ASSERT_NE(rootOf(window), nullptr);
    EXPECT_EQ(rootOf(window)->showing(), RootScreen::Showing::Splash);
    const QImage splash = window.grab().toImage();
    testing_support::savePng(&window, "splash-narrow");
    // The splash page is navy.
    EXPECT_EQ(splash.pixelColor(5, 5).rgb() & 0xFFFFFF, 0x0B1D3Au);

    await(state.restoreSession());
    EXPECT_EQ(rootOf(window)->showing(), RootScreen::Showing::Login);
    EXPECT_NE(qobject_cast<LoginScreen *>(rootOf(window)->current()), nullptr);
}

TEST_F(RootFixture, ThemeModeIsReadSavedAndSwitchable)
{
    QSettings().setValue("theme_mode", "light");
    EmployeeApp window(state);
    EXPECT_EQ(window.themeMode(), ThemeMode::Light);
    EXPECT_FALSE(AppTheme::isDark());
    ThemeSwitch::setThemeMode(window.navigator(), ThemeMode::Dark);
    EXPECT_EQ(ThemeSwitch::currentThemeMode(window.navigator()), ThemeMode::Dark);
    EXPECT_TRUE(AppTheme::isDark());
    EXPECT_EQ(QSettings().value("theme_mode").toString(), "dark");
    // The brand colours stay; only the brightness-dependent ones change.
    EXPECT_EQ(AppTheme::colors(true).surface, QColor(0xFF152038));
    EXPECT_EQ(AppTheme::colors(false).surface, QColor(Qt::white));
    EXPECT_FALSE(ThemeSwitch::currentThemeMode(nullptr).has_value());

    QSettings().setValue("theme_mode", "sepia");
    EmployeeApp other(state);
    EXPECT_EQ(other.themeMode(), ThemeMode::System);
}

TEST_F(RootFixture, SignedInShowsTheDashboardInBothLooks)
{
    ScriptedServer server([](const auto &) {
        return ScriptedServer::Response::json(200,
            R"({"accessToken": "A", "refreshToken": "R", "user": {"id": "u1", "name": "ليلى", "role": "company_owner", "companyId": "c1"}})");
    });
    ASSERT_TRUE(server.listen());
    ApiClient liveApi(server.baseUrl());
    AppState live(liveApi, db, credentials, clock);
    await(live.restoreSession());
    for (const char *mode : { "light", "dark" }) {
        QSettings().setValue("theme_mode", mode);
        EmployeeApp window(live);
        window.resize(1280, 800);
        window.show();
        auto *root = rootOf(window);
        ASSERT_NE(root, nullptr);
        if (std::string(mode) == "light") {
            EXPECT_EQ(root->showing(), RootScreen::Showing::Login);
            testing_support::savePng(&window, QStringLiteral("login-wide-%1").arg(mode));
            await(live.login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false));
        }
        EXPECT_EQ(rootOf(window)->showing(), RootScreen::Showing::Dashboard);
        EXPECT_NE(qobject_cast<DashboardScreen *>(rootOf(window)->current()), nullptr);
        QApplication::processEvents();
        testing_support::savePng(&window, QStringLiteral("dashboard-wide-%1").arg(mode));
        window.resize(400, 760);
        testing_support::savePng(&window, QStringLiteral("dashboard-narrow-%1").arg(mode));
    }
}

// The texts among `texts` that hold a word in Latin letters, one line.
std::string englishIn(const QStringList &texts)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList english;
    for (const QString &text : texts) {
        if (word.match(text).hasMatch())
            english << text;
    }
    return english.join(QStringLiteral(" | ")).toStdString();
}

// The widest run of background columns between the first and the last inked column of `area` in
// `image`: between the words of a row, the gap that keeps them apart.
int widestGap(const QImage &image, const QRect &area)
{
    const QColor ground = image.pixelColor(area.left() + 2, area.top() + 2);
    QList<bool> inked;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool ink = false;
        for (int y = area.top(); y <= area.bottom() && !ink; ++y)
            ink = testing_support::contrastRatio(image.pixelColor(x, y), ground) >= 2.0;
        inked.append(ink);
    }
    const qsizetype first = inked.indexOf(true);
    const qsizetype last = inked.lastIndexOf(true);
    int widest = 0;
    int run = 0;
    for (qsizetype x = first; x >= 0 && x <= last; ++x) {
        run = inked[x] ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    return widest;
}

// Qt's own texts speak the program's language and read as it does: a text field's context menu and the
// dialog a receipt is saved through (Qt's own here, as on a desktop without a native one) hold no
// English word, whatever the machine's locale (C here). The menu reads from the right, label, gap,
// shortcut, also for a left-to-right field (the phone number), and underlines no letter of a word;
// the dialog writes its dates in the program's format and its folder's path left to right.
TEST_F(RootFixture, QtsOwnMenusAndDialogsAreInArabic)
{
    ASSERT_TRUE(installQtArabicTexts(*qApp));
    EmployeeApp window(state);
    window.resize(1280, 800);
    window.show();
    await(state.restoreSession());
    ASSERT_EQ(rootOf(window)->showing(), RootScreen::Showing::Login);

    for (const char *name : { "loginPassword", "loginPhone" }) {
        SCOPED_TRACE(name);
        auto *field = window.findChild<QLineEdit *>(QLatin1String(name));
        ASSERT_TRUE(field);
        field->setText(QStringLiteral("944123456"));
        field->selectAll();
        const QPoint at = field->rect().center();
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &rightClick);
        QMenu *menu = nullptr;
        ASSERT_TRUE(testing_support::spinUntil(
            [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
        QStringList menuTexts;
        for (const QAction *action : menu->actions()) {
            // After the tab: the keys of its shortcut, named as the keyboard prints them ("Ctrl+Z").
            if (!action->isSeparator())
                menuTexts << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        }
        EXPECT_GE(menuTexts.size(), 6);
        EXPECT_TRUE(menuTexts.contains(QStringLiteral("حدّد الكلّ")))
            << menuTexts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(englishIn(menuTexts), "");
        EXPECT_EQ(menu->layoutDirection(), Qt::RightToLeft);
        EXPECT_EQ(menu->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, menu), 0);
        const QImage drawn = menu->grab().toImage();
        for (QAction *action : menu->actions()) {
            if (action->text().contains(QLatin1Char('\t'))) {
                EXPECT_GE(widestGap(drawn, menu->actionGeometry(action)), 16)
                    << action->text().toStdString() << ": the shortcut runs into its label";
            }
        }
        testing_support::savePng(menu, QStringLiteral("qt-context-menu-%1").arg(QLatin1String(name)));
        menu->close();
    }

    // A folder beside the receipt, so the dialog names a type.
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    ASSERT_TRUE(documents.mkpath(QStringLiteral("إيصالات")));
    auto chosen = std::make_shared<testing_support::detail::Outcome<std::optional<QString>>>();
    QtSaveFileChooser chooser;
    testing_support::detail::capture(
        chooser.chooseSavePath(QStringLiteral("receipt-1001.pdf"), QStringLiteral("PDF (*.pdf)")), chosen);
    QFileDialog *dialog = nullptr;
    QAbstractItemModel *files = nullptr;
    QModelIndex folder;
    ASSERT_TRUE(testing_support::spinUntil([&] {
        dialog = window.findChild<QFileDialog *>();
        auto *view = dialog && dialog->isVisible() ? dialog->findChild<QTreeView *>() : nullptr;
        files = view ? view->model() : nullptr;
        for (int row = 0; files && row < files->rowCount(view->rootIndex()); ++row) {
            if (files->index(row, 0, view->rootIndex()).data().toString() == QStringLiteral("إيصالات"))
                folder = files->index(row, 2, view->rootIndex());
        }
        return folder.isValid();
    }));
    // The folder's date as the program writes its dates, read in order.
    const QModelIndex changed = folder.siblingAtColumn(3);
    const QDateTime changedAt = QFileInfo(documents.filePath(QStringLiteral("إيصالات"))).lastModified();
    EXPECT_EQ(changed.data().toString(), kit::uxLtr(formatDate(changedAt)));
    auto *details = dialog->findChild<QTreeView *>();
    EXPECT_GE(details->columnWidth(3), details->fontMetrics().horizontalAdvance(changed.data().toString()));
    auto *place = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->layoutDirection(), Qt::LeftToRight);
    QStringList dialogTexts { dialog->windowTitle(), folder.data().toString(), changed.data().toString() };
    for (int column = 0; column < files->columnCount(); ++column)
        dialogTexts << files->headerData(column, Qt::Horizontal).toString();
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        dialogTexts << label->text();
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            dialogTexts << button->text() << button->toolTip();
    }
    dialogTexts.removeAll(QString());
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("مجلّد"))) << dialogTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(englishIn(dialogTexts), "");
    testing_support::savePng(dialog, QStringLiteral("qt-save-dialog"));
    dialog->reject();
    ASSERT_TRUE(testing_support::spinUntil([&] { return chosen->done; }));
    // Cancelled: nothing is saved.
    ASSERT_TRUE(chosen->value);
    EXPECT_FALSE(chosen->value->has_value());
}

// Qt's own save dialog as the program opens it for a receipt: a folder's name typed with or without its
// closing "/" and Return open that folder and choose nothing; an empty name, or one that is only an
// extension once its folder part is taken away, is refused with a line that says why; a plain name gets
// the document's suffix and is the answer. Qt wrote the hidden file ".pdf" for "bills/", and a file
// "bills.pdf" beside the folder for "bills".
TEST(SaveDialog, AFoldersNameOpensItAndANameThatNamesNoFileIsRefused)
{
    ASSERT_TRUE(installQtArabicTexts(*qApp));
    QTemporaryDir root(QStringLiteral("/tmp/vs-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QDir top(root.path());
    ASSERT_TRUE(top.mkpath(QStringLiteral("bills/2024")));
    ASSERT_TRUE(top.mkpath(QStringLiteral("notes")));
    const QString bills = top.filePath(QStringLiteral("bills"));

    auto chosen = std::make_shared<testing_support::detail::Outcome<std::optional<QString>>>();
    QtSaveFileChooser chooser;
    testing_support::detail::capture(
        chooser.chooseSavePath(QStringLiteral("receipt-1001.pdf"), QStringLiteral("PDF (*.pdf)")), chosen);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(testing_support::spinUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                dialog = found;
        }
        return dialog != nullptr;
    }));
    dialog->setDirectory(root.path());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    const auto refusal = [&] {
        auto *line = dialog->findChild<QLabel *>(QStringLiteral("saveRefusal"));
        return line && line->isVisible() ? line->text() : QString();
    };
    struct Case {
        const char *typed;
        QString folderAfter;
        QString refusal; // none: the name field offers the document's name again
    };
    const QString noName = QStringLiteral("اكتب اسماً للملف.");
    const QString onlyExtension = QStringLiteral("اكتب اسماً للملف قبل الامتداد.");
    const Case cases[] = {
        { "bills/", bills, {} },
        { "2024", top.filePath(QStringLiteral("bills/2024")), {} },
        { "../", bills, {} },
        { "", bills, noName },
        { "   ", bills, noName },
        { ".pdf", bills, onlyExtension },
        { "2024/.pdf", bills, onlyExtension },
        { "missing/", bills, QStringLiteral("لا يوجد مجلّد بهذا الاسم.") },
        { "../notes", top.filePath(QStringLiteral("notes")), {} },
        { "../bills", bills, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        name->setFocus();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClicks(name, QString::fromLatin1(c.typed));
        QTest::keyClick(name, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(dialog->directory().absolutePath(), c.folderAfter);
        EXPECT_EQ(refusal(), c.refusal);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(name->text(), QStringLiteral("receipt-1001.pdf"));
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(chosen->done);
        if (c.refusal == onlyExtension) {
            testing_support::savePng(dialog, QStringLiteral("qt-save-dialog-refused"));
        }
    }

    // A plain name gets the document's suffix, and is the answer.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("bill"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(testing_support::spinUntil([&] { return chosen->done; }));
    ASSERT_TRUE(chosen->value);
    EXPECT_EQ(chosen->value->value_or(QString()), top.filePath(QStringLiteral("bills/bill.pdf")));
    // Nothing was written on the way.
    QDirIterator files(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

} // namespace

namespace {

TEST(Icons, NamesBecomeTheirGlyphs)
{
    // The ligature of a name draws the same glyph as its code point.
    const QImage byName = Icons::pixmap(QStringLiteral("dashboard"), Qt::black, 24).toImage();
    const QImage byCode = Icons::pixmap(QString(QChar(0xe871)), Qt::black, 24).toImage();
    EXPECT_EQ(byName, byCode);
    int inked = 0;
    for (int y = 0; y < byName.height(); ++y)
        for (int x = 0; x < byName.width(); ++x)
            inked += qAlpha(byName.pixel(x, y)) > 0;
    EXPECT_GT(inked, 40);
}

} // namespace
