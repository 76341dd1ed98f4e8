// Renders the kit gallery and the kit's overlays in both looks at a phone and a desktop width, for a
// person to look at (build/.../test-output/screens/kit-*.png).
#include "kit_gallery.h"

#include "data/api_client.h"
#include "data/database.h"
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/contrast_support.h"
#include "support/focus_support.h"
#include "support/look_support.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_focus.h"
#include "widgets/ux/ux_prompt_dialog.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kit;

namespace {

QByteArray samplePng()
{
    QImage image(240, 240, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 240, 240);
    gradient.setColorAt(0, QColor(0xFFE8C77A));
    gradient.setColorAt(1, QColor(0xFF1FAA6B));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(0xFF0B1D3A));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(120, 120), 60, 60);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct GalleryFixture : ::testing::Test {
    ScriptedServer server { [](const ScriptedServer::Request &request) {
        if (request.target == "/media/sample.png")
            return ScriptedServer::Response::text(200, samplePng(), "image/png");
        return ScriptedServer::Response::json(404, R"({"message": "not found"})");
    } };
    std::unique_ptr<AppHarness> app;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        app = std::make_unique<AppHarness>(server.baseUrl());
    }
    void TearDown() override { AppTheme::apply(*qApp, false); }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }
};

bool picturesSettled(QWidget *root)
{
    for (auto *image : root->findChildren<ProductImage *>()) {
        if (image->state() == ProductImage::State::loading)
            return false;
    }
    return true;
}

TEST_F(GalleryFixture, RendersEveryPieceInBothLooksAtPhoneAndDesktopWidths)
{
    KitGallery *gallery = nullptr;
    RootNavigator navigator([&] {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        gallery = new KitGallery(app->state, origin() + "/media/sample.png", origin() + "/media/missing.png");
        scroll->setWidget(gallery);
        return scroll;
    });
    ASSERT_NE(gallery, nullptr);
    navigator.show();
    ASSERT_TRUE(testing_support::spinUntil([&] { return picturesSettled(gallery); }));

    for (const int width : { 400, 1280 }) {
        for (const bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            navigator.resize(width, 860);
            QApplication::processEvents();
            gallery->resize(gallery->width(), gallery->heightForWidth(gallery->width()));
            QApplication::processEvents();
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            const QString path
                = testing_support::savePng(gallery, QStringLiteral("kit-gallery-%1-%2").arg(width).arg(look));
            EXPECT_TRUE(QFile::exists(path));

            // The prompt in number mode, refusing a negative amount.
            spawn(uxPromptAmount(
                      &navigator, QStringLiteral("فتح وردية"), QStringLiteral("الرصيد الافتتاحي (النقد في الدرج)")),
                "prompt");
            auto *field = navigator.topOverlay()->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            QTest::keyClicks(field, "-250");
            QTest::keyClick(field, Qt::Key_Return);
            QApplication::processEvents();
            testing_support::savePng(&navigator, QStringLiteral("kit-prompt-amount-%1-%2").arg(width).arg(look));
            QTest::keyClick(field, Qt::Key_Escape);
            EXPECT_EQ(navigator.overlayCount(), 0);

            spawn(uxPromptText(&navigator, QStringLiteral("فشل التسليم"), QStringLiteral("السبب")), "prompt");
            QApplication::processEvents();
            testing_support::savePng(&navigator, QStringLiteral("kit-prompt-text-%1-%2").arg(width).arg(look));
            navigator.closeAllOverlays();

            spawn(pickCountry(&navigator, kCountries[1]), "country");
            QApplication::processEvents();
            testing_support::savePng(&navigator, QStringLiteral("kit-country-sheet-%1-%2").arg(width).arg(look));
            navigator.closeAllOverlays();
            QApplication::processEvents();

            spawn(pickDate(&navigator, QDate(2025, 12, 10), QDate(2020, 1, 1), QDate(2030, 12, 31)), "date");
            QApplication::processEvents();
            testing_support::savePng(&navigator, QStringLiteral("kit-date-picker-%1-%2").arg(width).arg(look));
            navigator.closeAllOverlays();
            QApplication::processEvents();
        }
    }
}

// The page parts of the kit at a phone and a desktop width in both looks, laid out from the right.
TEST_F(GalleryFixture, RendersThePagePartsInBothLooks)
{
    KitPartsGallery parts(app->state, origin() + "/media/sample.png");
    parts.setLayoutDirection(Qt::RightToLeft);
    parts.show();
    ASSERT_TRUE(testing_support::spinUntil([&] { return picturesSettled(&parts); }));
    for (const int width : { 420, 1366 }) {
        for (const bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            parts.resize(width, parts.heightForWidth(width));
            QApplication::processEvents();
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            EXPECT_TRUE(QFile::exists(
                testing_support::savePng(&parts, QStringLiteral("kit-parts-%1-%2").arg(width).arg(look))));
        }
    }
    // Each section's first piece stands at the reading start, the right.
    for (auto *glyph : parts.findChildren<kit::IconGlyph *>()) {
        if (glyph->parentWidget()->parentWidget() == &parts) {
            EXPECT_GT(glyph->x(), parts.width() / 2);
            break;
        }
    }
}

// The parts that take the focus without a control of their own to show it, focused, at a phone and a
// desktop width in both looks: the top bar's icon button and a card of the people's list.
TEST_F(GalleryFixture, RendersTheFocusOfThePagePartsInBothLooks)
{
    KitPartsGallery parts(app->state, origin() + "/media/sample.png");
    parts.setLayoutDirection(Qt::RightToLeft);
    parts.show();
    parts.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parts));
    ASSERT_TRUE(testing_support::spinUntil([&] { return picturesSettled(&parts); }));
    QWidget *bar = parts.findChild<BarIconButton *>();
    QWidget *contacts = parts.findChild<QListView *>(QStringLiteral("contactsList"));
    auto *pickerList = parts.findChild<QListView *>(QStringLiteral("pickerList"));
    auto *pickerSearch = parts.findChild<QLineEdit *>(QStringLiteral("pickerSearch"));
    ASSERT_TRUE(bar && contacts && pickerList && pickerSearch);
    for (const int width : { 420, 1366 }) {
        for (const bool dark : { false, true }) {
            AppTheme::apply(*qApp, dark);
            parts.resize(width, parts.heightForWidth(width));
            QApplication::processEvents();
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (const auto &[control, name] : { std::pair { bar, "bar" }, std::pair { contacts, "contacts" } }) {
                control->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                EXPECT_TRUE(testing_support::drawsItsFocus(control)) << name;
                // The section the part stands in.
                QWidget *section = control;
                while (section->parentWidget() != &parts)
                    section = section->parentWidget();
                testing_support::savePng(
                    section, QStringLiteral("kit-parts-focus-%1-%2-%3").arg(QLatin1String(name)).arg(width).arg(look));
            }
            // The search's arrows move the list's row while the typing stays in the field: the list marks
            // that row all the same.
            pickerList->setCurrentIndex(pickerList->model()->index(1, 0));
            EXPECT_TRUE(testing_support::marksItsCurrentRow(pickerList, pickerSearch));
            QWidget *section = pickerList;
            while (section->parentWidget() != &parts)
                section = section->parentWidget();
            testing_support::savePng(section, QStringLiteral("kit-parts-focus-picker-%1-%2").arg(width).arg(look));
        }
    }
}

// Both galleries, each in the scroll area a page gives it, as the checks over every piece take them.
struct GalleryKind {
    const char *name;
    std::function<QWidget *(GalleryFixture &)> make;
};

const GalleryKind kGalleries[] = {
    { "KitGallery",
        [](GalleryFixture &f) -> QWidget * {
            return new KitGallery(f.app->state, f.origin() + "/media/sample.png", f.origin() + "/media/missing.png");
        } },
    { "KitPartsGallery",
        [](GalleryFixture &f) -> QWidget * {
            return new KitPartsGallery(f.app->state, f.origin() + "/media/sample.png");
        } },
};

// Every control of the kit that Tab reaches draws its focus and is brought into view, in both looks:
// the painted ones with the kit's ring (gold and navy, so it shows on a gold button too),
// the style sheet's with their focus border, also where a sheet of their own would hide it; a list
// rings the row the keyboard is on.
TEST_F(GalleryFixture, EveryControlTabReachesDrawsItsFocusInBothLooks)
{
    for (const GalleryKind &kind : kGalleries) {
        SCOPED_TRACE(kind.name);
        QWidget *gallery = nullptr;
        RootNavigator navigator([&] {
            auto *scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            gallery = kind.make(*this);
            scroll->setWidget(gallery);
            return scroll;
        });
        navigator.resize(1280, 860);
        navigator.show();
        navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
        for (const bool dark : { false, true }) {
            SCOPED_TRACE(dark ? "dark" : "light");
            AppTheme::apply(*qApp, dark);
            QApplication::processEvents();
            QWidget *first = gallery->nextInFocusChain();
            while (first != gallery
                && !((first->focusPolicy() & Qt::TabFocus) && first->isVisible() && first->isEnabled()))
                first = first->nextInFocusChain();
            ASSERT_NE(first, gallery);
            first->setFocus(Qt::TabFocusReason);
            QSet<QWidget *> seen;
            QSet<QString> shot;
            for (QWidget *stop = QApplication::focusWidget();
                 stop && gallery->isAncestorOf(stop) && !seen.contains(stop); stop = QApplication::focusWidget()) {
                seen.insert(stop);
                const std::string name
                    = std::string(stop->metaObject()->className()) + " " + stop->objectName().toStdString();
                // The window as it shows the first control of each kind with the focus, for a person to look at.
                const QString kindOfControl = QString::fromLatin1(stop->metaObject()->className()).remove("kit::");
                if (!shot.contains(kindOfControl)) {
                    shot.insert(kindOfControl);
                    testing_support::savePng(&navigator,
                        QStringLiteral("kit-focus-%1-%2-%3")
                            .arg(QLatin1String(kind.name), dark ? "dark" : "light", kindOfControl));
                }
                EXPECT_TRUE(uxWhollyInView(stop)) << name;
                EXPECT_TRUE(testing_support::drawsItsFocus(stop)) << name;
                // The mark stands out at 3:1 from the control it rings and the page around it, in both
                // looks: the kit's painted ring and the style sheet's border alike.
                EXPECT_TRUE(testing_support::ringsItsFocus(stop)) << name;
                // A list marks the row the keyboard is on, never by a tint alone.
                if (auto *list = qobject_cast<QAbstractItemView *>(stop)) {
                    EXPECT_TRUE(testing_support::marksItsCurrentRow(list)) << name;
                }
                QTest::keyClick(stop, Qt::Key_Tab);
            }
            EXPECT_GE(seen.size(), 10);
        }
    }
}

// The focus marks whose colour is not the style sheet's plain field or button: a refused field keeps its
// red border with the focus and grows it instead, and a button whose own sheet hides the theme's focus
// border gets one in the colour of the look, also after a switch of the look.
TEST_F(GalleryFixture, ARefusedFieldAndASheetedButtonRingTheirFocusInBothLooks)
{
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    page.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&page);
    auto *refused = new QLineEdit(QStringLiteral("٣٠٠"), &page);
    refused->setProperty("error", true);
    auto *refusedChoice = new QComboBox(&page);
    refusedChoice->addItems({ QStringLiteral("نقداً"), QStringLiteral("آجل") });
    refusedChoice->setProperty("error", true);
    auto *sheeted = new QPushButton(QStringLiteral("حفظ"), &page);
    sheeted->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid #888888; }"));
    auto *neighbour = new QLineEdit(&page);
    for (QWidget *w : std::initializer_list<QWidget *> { refused, refusedChoice, sheeted, neighbour })
        column->addWidget(w);
    page.resize(360, 320);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    const QColor red = QColor::fromRgba(Brand::red);
    for (const bool dark : { false, true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(*qApp, dark);
        QApplication::processEvents();
        for (QWidget *control : std::initializer_list<QWidget *> { refused, refusedChoice, sheeted }) {
            SCOPED_TRACE(control->metaObject()->className());
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(testing_support::waitFor([&] { return control->hasFocus(); }));
            EXPECT_TRUE(testing_support::ringsItsFocus(control));
            if (control == sheeted)
                continue;
            // Read at the middle of its start edge: the border is red, focused or not.
            const QPoint edge(control->width() - 1, control->height() / 2);
            const auto borderAt = [&] { return control->grab().toImage().pixelColor(edge); };
            EXPECT_LT(testing_support::contrastRatio(borderAt(), red), 1.2);
            neighbour->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(testing_support::waitFor([&] { return neighbour->hasFocus(); }));
            EXPECT_LT(testing_support::contrastRatio(borderAt(), red), 1.2);
        }
        sheeted->setFocus(Qt::TabFocusReason);
        testing_support::savePng(&page, QStringLiteral("kit-focus-refused-%1").arg(dark ? "dark" : "light"));
    }
}

// Every piece of the kit changes with the look at once: a gallery built in one look and switched to
// the other is drawn as a gallery built in the other.
TEST_F(GalleryFixture, EveryPieceFollowsASwitchOfTheLook)
{
    for (const GalleryKind &kind : kGalleries) {
        SCOPED_TRACE(kind.name);
        const auto build = [&] {
            std::unique_ptr<QWidget> gallery(kind.make(*this));
            gallery->setLayoutDirection(Qt::RightToLeft);
            gallery->resize(1280, gallery->heightForWidth(1280));
            gallery->show();
            EXPECT_TRUE(testing_support::spinUntil([&] { return picturesSettled(gallery.get()); }));
            QApplication::processEvents();
            return gallery;
        };
        for (const bool dark : { true, false }) {
            SCOPED_TRACE(dark ? "to dark" : "to light");
            AppTheme::apply(*qApp, !dark);
            auto switched = build();
            AppTheme::apply(*qApp, dark);
            QApplication::processEvents();
            auto fresh = build();
            const QStringList differences = testing_support::lookDifferences(switched.get(), fresh.get());
            EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
        }
    }
}

} // namespace
