// The kit's controls driven with real events: buttons, tones, chips, the date field, the figure card,
// the prompt dialogs, the phone field's country sheet, the plain label and the column of a list's cards.
#include "support/bidi_support.h"
#include "support/contrast_support.h"
#include "support/focus_support.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/file_dialog_looks.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/kpi_card.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_focus.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_input_rules.h"
#include "widgets/ux/ux_prompt_dialog.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"
#include "widgets/ux/virtual_grid.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace kit;

using testing_support::await;

namespace {

// Types text the way a keyboard does, one key event per character (QTest::keyClicks aborts on Arabic).
void typeText(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// One notch of the mouse wheel, turned toward the user (down the page), over the middle of `widget`.
void wheelDown(QWidget *widget)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

// A drop-down, number boxes, a date and a slider far down a page taller than its window.
struct WheelPage {
    WheelPage()
    {
        scroll.setWidgetResizable(true);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addSpacing(300);
        combo = new QComboBox(page);
        combo->addItems({ QStringLiteral("واتساب"), QStringLiteral("SMS"), QStringLiteral("بريد") });
        spin = new QSpinBox(page);
        spin->setRange(0, 100);
        spin->setValue(10);
        decimal = new QDoubleSpinBox(page);
        decimal->setValue(2.5);
        date = new QDateEdit(QDate(2026, 3, 5), page);
        slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(0, 100);
        slider->setValue(50);
        for (QWidget *control : controls())
            column->addWidget(control);
        column->addSpacing(1500);
        scroll.setWidget(page);
        scroll.resize(400, 500);
        scroll.show();
    }
    QList<QWidget *> controls() const { return { combo, spin, decimal, date, slider }; }
    QString values() const
    {
        return QStringList { combo->currentText(), spin->text(), decimal->text(), date->text(),
            QString::number(slider->value()) }
            .join(QLatin1Char('|'));
    }

    QScrollArea scroll;
    QComboBox *combo;
    QSpinBox *spin;
    QDoubleSpinBox *decimal;
    QDateEdit *date;
    QSlider *slider;
};

TEST(UxInputRules, TheWheelOverAnUnfocusedValueControlScrollsThePageAndChangesNothing)
{
    WheelPage page;
    const QString before = page.values();
    for (QWidget *control : page.controls()) {
        SCOPED_TRACE(control->metaObject()->className());
        page.scroll.ensureWidgetVisible(control);
        const int top = page.scroll.verticalScrollBar()->value();
        // Over the control itself or over the field inside it.
        QWidget *under = control->childAt(control->width() / 2, control->height() / 2);
        wheelDown(under ? under : control);
        EXPECT_EQ(page.values(), before);
        EXPECT_GT(page.scroll.verticalScrollBar()->value(), top);
        EXPECT_FALSE(control->hasFocus());
        EXPECT_FALSE(uxWheelChangesValue(control));
    }
}

TEST(UxInputRules, AFocusedControlTakesTheWheel)
{
    WheelPage page;
    page.scroll.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page.scroll));
    for (QWidget *control : page.controls()) {
        SCOPED_TRACE(control->metaObject()->className());
        page.scroll.ensureWidgetVisible(control);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const QString before = page.values();
        const int top = page.scroll.verticalScrollBar()->value();
        wheelDown(control);
        EXPECT_NE(page.values(), before);
        EXPECT_EQ(page.scroll.verticalScrollBar()->value(), top);
    }
}

TEST(UxInputRules, AnEmptyRightToLeftFieldHasItsCaretAtTheRight)
{
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(&page);
    auto *plain = new QLineEdit(&page);
    plain->setPlaceholderText(QStringLiteral("ابحث..."));
    auto *phone = new QLineEdit(&page);
    phone->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    auto *centred = new QLineEdit(&page);
    centred->setAlignment(Qt::AlignCenter);
    for (QLineEdit *edit : { plain, phone, centred })
        column->addWidget(edit);
    page.resize(360, 200);
    page.show();
    plain->setFocus();
    // The caret's place is worked out as the field paints.
    page.grab();
    EXPECT_EQ(plain->alignment(), Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    EXPECT_GT(plain->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), plain->width() / 2);
    // Fields that chose their own edge keep it.
    EXPECT_EQ(phone->alignment(), Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    EXPECT_EQ(centred->alignment(), Qt::AlignCenter);
}

TEST(UxButton, WithoutAnActionOrWhileBusyItIsFadedAndIgnoresClicks)
{
    int pressed = 0;
    UxButton idle(QStringLiteral("حفظ"), {}, UxButtonVariant::primary, UxButtonSize::md);
    UxButton busy(
        QStringLiteral("حفظ"), [&] { ++pressed; }, UxButtonVariant::primary, UxButtonSize::md, UxIcon::Check, false,
        true);
    UxButton live(
        QStringLiteral("حفظ"), [&] { ++pressed; }, UxButtonVariant::primary, UxButtonSize::md);
    for (UxButton *button : { &idle, &busy, &live }) {
        button->resize(button->sizeHint());
        button->show();
        testing_support::click(button);
    }
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(idle.isEnabled());
    EXPECT_FALSE(busy.isEnabled());
    EXPECT_EQ(idle.currentColors().foreground.alphaF(), 0.6f);
    EXPECT_EQ(live.currentColors().foreground.alphaF(), 1.0f);

    // Keyboard: Space, Enter and Return all press an enabled button.
    live.setFocus();
    QTest::keyClick(&live, Qt::Key_Space);
    QTest::keyClick(&live, Qt::Key_Return);
    QTest::keyClick(&live, Qt::Key_Enter);
    EXPECT_EQ(pressed, 4);

    // Busy again: the spinner takes the icon's place and a press does nothing.
    live.setBusy(true);
    testing_support::click(&live);
    EXPECT_EQ(pressed, 4);
    live.setBusy(false);
    testing_support::click(&live);
    EXPECT_EQ(pressed, 5);
}

namespace {
// What the action below sees. Kept outside its closure: the closure is what the fault would free.
std::weak_ptr<QString> pressedCapture;
bool captureAliveAfterReplace = false;
UxButton *replacingButton = nullptr;
} // namespace

// An action that replaces its own button's action (a busy state, a rebuilt row) goes on reading what
// it captured: the button runs it from a copy.
TEST(UxButton, AnActionThatReplacesItselfStillHoldsItsCaptures)
{
    UxButton button(QStringLiteral("تسليم"), {}, UxButtonVariant::primary, UxButtonSize::md);
    replacingButton = &button;
    auto capture = std::make_shared<QString>(QStringLiteral("dlv-1"));
    pressedCapture = capture;
    button.setOnPressed([capture] {
        replacingButton->setOnPressed({});
        captureAliveAfterReplace = !pressedCapture.expired();
    });
    capture.reset();
    button.resize(button.sizeHint());
    button.show();
    testing_support::click(&button);
    EXPECT_TRUE(captureAliveAfterReplace);
    EXPECT_FALSE(button.hasAction());
    replacingButton = nullptr;
}

TEST(UxButton, DisabledFillsReplaceTheAlphaByLuminance)
{
    struct Case {
        UxButtonVariant variant;
        bool dark;
        QRgb fill;
        float disabledAlpha;
    };
    // clang-format off
    const Case cases[] = {
        {UxButtonVariant::primary, false, 0xFF0B1D3A, 0.4f},
        {UxButtonVariant::cta, false, 0xFFC9A24B, 0.4f},
        {UxButtonVariant::danger, true, 0xFFE03A4E, 0.4f},
        {UxButtonVariant::success, false, 0xFF1FAA6B, 0.4f},
        {UxButtonVariant::primary, true, 0xFF5575B0, 0.4f},
        {UxButtonVariant::info, false, 0xFF3B82F6, 0.4f},
        // Transparent is black at alpha 0: disabled, it becomes a 40 % black fill.
        {UxButtonVariant::outline, false, 0x00000000, 0.4f},
        {UxButtonVariant::ghost, true, 0x00000000, 0.4f},
    };
    // clang-format on
    for (const Case &c : cases) {
        AppTheme::apply(*qApp, c.dark);
        UxButton button(QStringLiteral("x"), {}, c.variant, UxButtonSize::sm);
        const auto resolved = UxButton::resolve(c.variant, c.dark);
        EXPECT_EQ(resolved.fill.rgba(), c.fill) << toString(c.variant).toStdString();
        const QColor disabled = button.currentColors().fill;
        EXPECT_EQ(disabled.rgb() & 0xFFFFFF, c.fill & 0xFFFFFF);
        EXPECT_FLOAT_EQ(disabled.alphaF(), c.disabledAlpha) << toString(c.variant).toStdString();
    }
    AppTheme::apply(*qApp, false);
    EXPECT_EQ(UxButton::resolve(UxButtonVariant::outline, false).border->rgba(), 0xFFE8EBF2u);
    EXPECT_EQ(UxButton::resolve(UxButtonVariant::outline, true).foreground, QColor(Qt::white));
    EXPECT_FALSE(UxButton::resolve(UxButtonVariant::ghost, false).border.has_value());
    // Outlined in red: red label and outline on no fill, in both looks.
    for (const bool dark : { false, true }) {
        const UxButton::Colors outlined = UxButton::resolve(UxButtonVariant::dangerOutline, dark);
        EXPECT_EQ(outlined.fill.alpha(), 0);
        EXPECT_EQ(outlined.foreground.rgba(), UxColors::red);
        EXPECT_EQ(outlined.border->rgba(), UxColors::red);
    }
    EXPECT_EQ(toString(UxButtonVariant::dangerOutline), "UxButtonVariant.dangerOutline");
    EXPECT_EQ(toString(UxButtonVariant::cta), "UxButtonVariant.cta");
    EXPECT_EQ(toString(UxButtonSize::lg), "UxButtonSize.lg");
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = uxLuminance(a);
    const double lb = uxLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The filled buttons that carry a page's main action read in both looks: the label against the fill at
// 4.5:1 at least, the fill against the card it stands on at 3:1.
TEST(UxButton, FilledMainButtonsReadOnTheirCardInBothLooks)
{
    for (const UxButtonVariant variant : { UxButtonVariant::primary, UxButtonVariant::cta, UxButtonVariant::info }) {
        for (const bool dark : { false, true }) {
            SCOPED_TRACE(toString(variant).toStdString() + (dark ? " dark" : " light"));
            const UxButton::Colors colors = UxButton::resolve(variant, dark);
            const QColor card = AppTheme::colors(dark).surface;
            EXPECT_GE(contrast(colors.foreground, colors.fill), 4.5);
            // The brand's gold stays gold on a white card (2.4:1); its navy label carries it there.
            if (variant != UxButtonVariant::cta || dark) {
                EXPECT_GE(contrast(colors.fill, card), 3.0);
            }
        }
    }
    // The light look keeps the navy primary; the blue one is the palette's blue.
    EXPECT_EQ(UxButton::resolve(UxButtonVariant::primary, false).fill.rgba(), UxColors::navy);
    EXPECT_EQ(UxButton::resolve(UxButtonVariant::info, true).fill.rgba(), UxColors::blue);
    EXPECT_EQ(toString(UxButtonVariant::info), "UxButtonVariant.info");
}

TEST(UxButton, CallToActionWithoutAnActionIsAFullWidthDisabledLargeButton)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *cta = UxButton::cta(QStringLiteral("إتمام البيع"), {});
    layout->addWidget(cta);
    row.resize(500, 80);
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(cta->width(), 500);
    EXPECT_EQ(cta->height(), 48);
    EXPECT_FALSE(cta->isEnabled());
    EXPECT_EQ(cta->variant(), UxButtonVariant::cta);
    const int heights[] = { UxButton::metrics(UxButtonSize::sm).height, UxButton::metrics(UxButtonSize::md).height,
        UxButton::metrics(UxButtonSize::lg).height };
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
}

TEST(UxBadge, StatusCodesPickTheirToneExactly)
{
    // clang-format off
    const std::pair<const char *, UxTone> cases[] = {
        {"paid", UxTone::success},     {"fulfilled", UxTone::success}, {"delivered", UxTone::success},
        {"sent", UxTone::success},     {"active", UxTone::success},    {"success", UxTone::success},
        {"pending", UxTone::warning},  {"queued", UxTone::warning},    {"unpaid", UxTone::warning},
        {"assigned", UxTone::warning}, {"partial", UxTone::info},      {"confirmed", UxTone::info},
        {"in_transit", UxTone::info},  {"cancelled", UxTone::danger},  {"canceled", UxTone::danger},
        {"failed", UxTone::danger},    {"ready", UxTone::gold},        {"vip", UxTone::gold},
        {"Paid", UxTone::neutral},     {"PENDING", UxTone::neutral},   {"", UxTone::neutral},
        {"draft", UxTone::neutral},
    };
    // clang-format on
    for (const auto &[status, tone] : cases)
        EXPECT_EQ(uxToneFromStatus(QString::fromLatin1(status)), tone) << status;
    // Tone fills replace the alpha of the brand colour.
    EXPECT_EQ(UxBadge::palette(UxTone::gold, false).fill, uxOpacity(0xFFC9A24B, 0.15));
    EXPECT_EQ(UxBadge::palette(UxTone::navy, true).fill, QColor(0xFF1A2F55));
}

TEST(UxFilterChips, TheChipEqualToTheSelectionIsSelectedAndEveryTapReports)
{
    using Filter = std::optional<QString>;
    QList<Filter> reported;
    UxFilterChips<Filter> chips(
        { { std::nullopt, QStringLiteral("الكل") }, { QStringLiteral("paid"), QStringLiteral("مدفوعة") },
            { QStringLiteral("unpaid"), QStringLiteral("غير مدفوعة") } },
        std::nullopt, [&](Filter value) { reported.append(value); }, QMargins());
    chips.resize(400, 40);
    chips.show();
    QApplication::processEvents();
    const auto row = chips.chips();
    ASSERT_EQ(row.size(), 3);
    EXPECT_TRUE(row[0]->selected());
    EXPECT_FALSE(row[1]->selected());
    // Under right-to-left the first option stands at the right.
    EXPECT_GT(row[0]->mapTo(&chips, QPoint()).x(), row[1]->mapTo(&chips, QPoint()).x());

    testing_support::click(row[0]); // the selected one reports too
    testing_support::click(row[2]);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0], std::nullopt);
    EXPECT_EQ(reported[1], QStringLiteral("unpaid"));
    // The row keeps no selection of its own until the screen sets it.
    EXPECT_TRUE(row[0]->selected());
    chips.setSelected(QStringLiteral("unpaid"));
    EXPECT_FALSE(row[0]->selected());
    EXPECT_TRUE(row[2]->selected());
    EXPECT_EQ(chips.height(), 40);
}

// Every look that keeps its segments in a group: a click, the arrow keys and space choose and report,
// choose() shows a choice without reporting it, Tab reaches the segments and their focus is drawn.
TEST(UxSegments, AClickAnArrowOrSpaceChoosesAndTheChosenIdReadsBack)
{
    const std::pair<UxSegmentLook, const char *> looks[] = { { UxSegmentLook::outline, "outline" },
        { UxSegmentLook::navy, "navy" }, { UxSegmentLook::gold, "gold" }, { UxSegmentLook::compact, "compact" } };
    for (const auto &[look, name] : looks) {
        SCOPED_TRACE(name);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        column->addWidget(before);
        auto *segments
            = new UxSegments({ { 10, QStringLiteral("cash"), QStringLiteral("نقدي"), QStringLiteral("payments") },
                                 { 20, QStringLiteral("credit"), QStringLiteral("آجل") },
                                 { 30, QStringLiteral("partial"), QStringLiteral("جزئي") } },
                { .look = look }, "choice", &window);
        column->addWidget(segments);
        window.resize(420, 140);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QSignalSpy chosen(segments, &UxSegments::chosen);
        QAbstractButton *cash = segments->segment(10);
        QAbstractButton *credit = segments->segment(20);
        QAbstractButton *partial = segments->segment(30);
        ASSERT_TRUE(cash && credit && partial);
        EXPECT_EQ(segments->segment(40), nullptr);
        EXPECT_EQ(cash->objectName(), QStringLiteral("cash"));
        // Under right-to-left the first segment stands at the right.
        EXPECT_GT(cash->x(), partial->x());
        EXPECT_EQ(segments->chosenId(), -1);

        segments->choose(20);
        EXPECT_EQ(segments->chosenId(), 20);
        EXPECT_TRUE(credit->isChecked());
        EXPECT_EQ(chosen.size(), 0);

        testing_support::click(cash);
        EXPECT_EQ(segments->chosenId(), 10);
        EXPECT_TRUE(cash->isChecked());
        EXPECT_FALSE(credit->isChecked());
        testing_support::click(cash); // the chosen one stays chosen, and reports again
        EXPECT_TRUE(cash->isChecked());

        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), cash);
        EXPECT_TRUE(testing_support::drawsItsFocus(cash));
        // The left arrow walks to the segment at the left and chooses it.
        QTest::keyClick(cash, Qt::Key_Left);
        EXPECT_EQ(QApplication::focusWidget(), credit);
        EXPECT_EQ(segments->chosenId(), 20);
        QTest::keyClick(credit, Qt::Key_Left);
        EXPECT_EQ(segments->chosenId(), 30);
        EXPECT_TRUE(testing_support::drawsItsFocus(partial));
        segments->choose(10);
        QTest::keyClick(partial, Qt::Key_Space);
        EXPECT_EQ(segments->chosenId(), 30);

        QList<int> reported;
        for (const QList<QVariant> &signal : std::as_const(chosen))
            reported.append(signal.first().toInt());
        EXPECT_EQ(reported, (QList<int> { 10, 10, 20, 30, 30 }));
    }
}

// The track shows the choice its owner holds: a click asks, the raised highlight slides to what the
// owner then chooses, the chosen icon turns gold, and the arrows move the focus without choosing.
TEST(UxSegments, TheTrackHighlightFollowsTheOwnersChoiceAndItsArrowsOnlyMoveTheFocus)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *track
        = new UxSegments({ { 0, QStringLiteral("mode"), QStringLiteral("تلقائي"), QStringLiteral("brightness_auto") },
                             { 1, QStringLiteral("mode"), QStringLiteral("فاتح"), QStringLiteral("light_mode") },
                             { 2, QStringLiteral("mode"), QStringLiteral("داكن"), QStringLiteral("dark_mode") } },
            { .look = UxSegmentLook::track, .iconSize = 16 }, "track", &window);
    column->addWidget(track);
    auto *after = new QLineEdit(&window);
    column->addWidget(after);
    QList<int> asked;
    // This owner holds no second mode: a click on it changes nothing.
    QObject::connect(track, &UxSegments::chosen, track, [&](int id) {
        asked.append(id);
        if (id != 1)
            track->choose(id);
    });
    track->choose(0);
    EXPECT_EQ(track->group(), nullptr);
    window.resize(360, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const auto rectOf = [&](int id) { return QRectF(track->segment(id)->geometry()); };
    const auto hasGold = [&](int id) {
        const QImage image = track->segment(id)->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == QColor::fromRgba(Brand::gold).rgb())
                    return true;
            }
        }
        return false;
    };
    const auto raisedAt = [&](const QRectF &box) {
        const QImage image = track->grab().toImage();
        const QColor raised = AppTheme::isDark() ? QColor(0xFF1A2F55) : QColor(Qt::white);
        return image.pixelColor(QPoint(int(box.left()) + 3, int(box.center().y()))) == raised;
    };
    EXPECT_EQ(track->highlight(), rectOf(0));
    EXPECT_TRUE(raisedAt(rectOf(0)));
    EXPECT_FALSE(raisedAt(rectOf(2)));
    EXPECT_TRUE(hasGold(0));
    EXPECT_FALSE(hasGold(2));

    testing_support::click(track->segment(2));
    EXPECT_EQ(track->chosenId(), 2);
    ASSERT_TRUE(testing_support::spinUntil([&] { return track->highlight() == rectOf(2); }));
    EXPECT_TRUE(raisedAt(rectOf(2)));
    EXPECT_FALSE(raisedAt(rectOf(0)));
    EXPECT_TRUE(hasGold(2));
    EXPECT_FALSE(hasGold(0));

    testing_support::click(track->segment(1));
    EXPECT_EQ(track->chosenId(), 2);
    EXPECT_EQ(track->highlight(), rectOf(2));
    EXPECT_FALSE(track->segment(1)->isCheckable());

    track->segment(2)->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(testing_support::drawsItsFocus(track->segment(2)));
    QTest::keyClick(track->segment(2), Qt::Key_Left);
    EXPECT_NE(QApplication::focusWidget(), track->segment(2));
    EXPECT_EQ(track->chosenId(), 2);
    EXPECT_EQ(asked, (QList<int> { 2, 1 }));
}

TEST(UxDateField, ShowsTheDayAsHeldAndRunsItsActions)
{
    int picks = 0;
    int clears = 0;
    UxDateField field(
        QStringLiteral("من تاريخ"), QDateTime(QDate(2025, 1, 5), QTime(23, 30), Qt::UTC), [&] { ++picks; });
    EXPECT_EQ(field.displayText(), "2025/01/05");
    field.setValue(std::nullopt);
    EXPECT_EQ(field.displayText(), QStringLiteral("غير محدّد"));
    EXPECT_EQ(UxDateField::dayText(QDateTime(QDate(2024, 3, 7), QTime(1, 0))), "2024/03/07");

    field.resize(300, 52);
    field.show();
    EXPECT_FALSE(field.clearButton()->isVisible());
    testing_support::clickAt(&field, QPoint(150, 30)); // on the value, away from the clear button
    EXPECT_EQ(picks, 1);
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_Space);
    EXPECT_EQ(picks, 2);

    field.setOnClear([&] { ++clears; });
    ASSERT_TRUE(field.clearButton()->isVisible());
    EXPECT_EQ(field.clearButton()->toolTip(), QStringLiteral("مسح"));
    // The clear button sits at the end (the left under right-to-left) and does not pick.
    EXPECT_LT(field.clearButton()->x(), field.width() / 2);
    testing_support::click(field.clearButton());
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(picks, 2);
}

TEST(KpiCard, ALongFigureShrinksToFitOnOneLine)
{
    KpiCard card(QStringLiteral("صافي الربح"), QStringLiteral("123,456,789,012.55"), QStringLiteral("ل.س"),
        std::nullopt, true, UxIcon::Money, UxTone::success, true);
    card.resize(140, card.sizeHint().height());
    EXPECT_LT(card.figureTypeSize(), 17);
    KpiCard roomy(QStringLiteral("الطلبات"), QStringLiteral("48"), QStringLiteral("طلب"), QStringLiteral("+3"), true,
        UxIcon::Receipt, UxTone::navy, false);
    roomy.resize(300, roomy.sizeHint().height());
    EXPECT_EQ(roomy.figureTypeSize(), 19); // never scaled up
    EXPECT_EQ(KpiCard::palette(UxTone::info, true).cardFill, uxOpacity(0xFFFFFFFF, 0.03));
    EXPECT_EQ(KpiCard::palette(UxTone::gold, false).icon, QColor(0xFF0B1D3A));
}

TEST(UxStyle, LeftToRightTextPaintsAsItsEmbeddedFormInBothDirectionsAndEveryAlignment)
{
    const QFont font = uxFont(13, 800);
    const auto paint = [&](Qt::LayoutDirection direction, const std::function<void(QPainter &)> &draw) {
        QImage image(140, 36, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setLayoutDirection(direction);
        painter.setFont(font);
        draw(painter);
        return image;
    };
    for (const Qt::LayoutDirection direction : { Qt::RightToLeft, Qt::LeftToRight }) {
        for (const Qt::Alignment align : std::initializer_list<Qt::Alignment> {
                 Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft | Qt::AlignAbsolute }) {
            for (const QString &text :
                { QStringLiteral("+964"), QStringLiteral("0933 123 456"), QStringLiteral("-12.50") }) {
                const QRectF box(10, 0, uxTextWidth(font, text) + 20, 36);
                const QImage embedded = paint(
                    direction, [&](QPainter &p) { p.drawText(box, int(align | Qt::AlignVCenter), uxLtr(text)); });
                const QImage drawn
                    = paint(direction, [&](QPainter &p) { uxDrawLtr(p, box, align | Qt::AlignVCenter, text); });
                EXPECT_EQ(embedded, drawn)
                    << text.toStdString() << " direction " << int(direction) << " align " << int(align);
            }
        }
    }
}

// A phone number, a path or two numbers in a row inside an Arabic line read left to right through
// uxLtr, and not without it; a line of the server is taken whole only when it has no Arabic letter.
TEST(UxStyle, NumbersAndPathsReadLeftToRightInsideArabicText)
{
    using testing_support::readsLeftToRight;
    const struct {
        QString before;
        QString code;
        QString after;
    } cases[] = {
        { QString(), QStringLiteral("+963944777888"), QString() },
        { QString(), QStringLiteral("+963990000001, +963990000002"), QString() },
        { QStringLiteral("حُفظ الإيصال في "), QStringLiteral("/home/rana/receipt-YAS-1.pdf"),
            QStringLiteral(" — تعذّر فتحه") },
        { QStringLiteral("المستلم "), QStringLiteral("+963…"), QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_TRUE(readsLeftToRight(c.before + uxLtr(c.code) + c.after, c.code));
        EXPECT_FALSE(readsLeftToRight(c.before + c.code + c.after, c.code));
    }
    EXPECT_EQ(uxLtrUnlessArabic(QStringLiteral("+963944777888")), uxLtr(QStringLiteral("+963944777888")));
    EXPECT_EQ(uxLtrUnlessArabic(QStringLiteral("C:/receipts/r-1.pdf")), uxLtr(QStringLiteral("C:/receipts/r-1.pdf")));
    EXPECT_EQ(uxLtrUnlessArabic(QStringLiteral("زبون · 120000 ل.س")), QStringLiteral("زبون · 120000 ل.س"));
    EXPECT_EQ(uxLtrUnlessArabic(QString()), QString());
}

struct PromptFixture : ::testing::Test {
    RootNavigator navigator { [] { return new QWidget; } };

    void SetUp() override
    {
        navigator.resize(420, 700);
        navigator.show();
        navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    }
    QLineEdit *field() const { return navigator.topOverlay()->findChild<QLineEdit *>(QStringLiteral("promptField")); }
    QWidget *confirm() const { return navigator.topOverlay()->findChild<QWidget *>(QStringLiteral("promptConfirm")); }
    QPushButton *cancel() const { return navigator.topOverlay()->findChild<QPushButton *>(); }
    QLabel *error() const { return navigator.topOverlay()->findChild<QLabel *>(QStringLiteral("promptError")); }
};

TEST_F(PromptFixture, TextIsTrimmedOnConfirmAndEmptyTextIsStillAnAnswer)
{
    auto task = uxPromptText(&navigator, QStringLiteral("فشل التسليم"), QStringLiteral("السبب"));
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field()); // the field takes the focus at once
    typeText(field(), QStringLiteral("  العميل غير موجود  "));
    testing_support::click(confirm());
    EXPECT_EQ(await(std::move(task)), QStringLiteral("العميل غير موجود"));

    auto blank = uxPromptText(&navigator, QStringLiteral("بدء الدوام"), QStringLiteral("ملاحظة (اختياري)"));
    typeText(field(), QStringLiteral("   "));
    QTest::keyClick(field(), Qt::Key_Return); // Enter confirms like the button
    const auto answer = await(std::move(blank));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QString());
}

TEST_F(PromptFixture, CancelEscAndAClickOutsideGiveNoneWhateverTheFieldHolds)
{
    auto byButton = uxPromptText(&navigator, QStringLiteral("إلغاء التوصيل"), QStringLiteral("السبب"));
    typeText(field(), QStringLiteral("سبب"));
    testing_support::click(cancel());
    EXPECT_FALSE(await(std::move(byButton)).has_value());

    auto byEsc
        = uxPromptAmount(&navigator, QStringLiteral("فتح وردية"), QStringLiteral("الرصيد الافتتاحي (النقد في الدرج)"));
    typeText(field(), QStringLiteral("100"));
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(await(std::move(byEsc)).has_value());

    auto byBackdrop
        = uxPromptAmount(&navigator, QStringLiteral("إغلاق الوردية"), QStringLiteral("النقد المعدود فعلياً"));
    typeText(field(), QStringLiteral("100"));
    QWidget *frame = navigator.topOverlay()->parentWidget()->parentWidget();
    testing_support::clickAt(frame, QPoint(4, 4)); // the backdrop
    EXPECT_FALSE(await(std::move(byBackdrop)).has_value());
    EXPECT_EQ(navigator.overlayCount(), 0);
}

TEST_F(PromptFixture, AmountsThatAreNotFiniteNonNegativeNumbersAreRefusedWithAMessage)
{
    // clang-format off
    const std::pair<const char *, const char *> refused[] = {
        {"-5", "لا يمكن أن يكون المبلغ سالباً"},
        {"abc", "أدخِل رقماً صالحاً"},
        {"nan", "أدخِل رقماً صالحاً"},
        {"inf", "أدخِل رقماً صالحاً"},
        {"1e999", "أدخِل رقماً صالحاً"},
        {"1,500", "أدخِل رقماً صالحاً"},
        {"", "أدخِل رقماً صالحاً"},
    };
    // clang-format on
    auto task
        = uxPromptAmount(&navigator, QStringLiteral("فتح وردية"), QStringLiteral("الرصيد الافتتاحي (النقد في الدرج)"));
    for (const auto &[text, message] : refused) {
        field()->clear();
        typeText(field(), QString::fromUtf8(text));
        QTest::keyClick(field(), Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(navigator.overlayCount(), 1) << text; // the dialog stays open with the text as typed
        EXPECT_EQ(field()->text(), QString::fromUtf8(text));
        EXPECT_TRUE(error()->isVisible()) << text;
        EXPECT_EQ(error()->text(), QString::fromUtf8(message)) << text;
    }
    // Typing again clears the refusal; a valid amount with blanks around it confirms.
    field()->clear();
    typeText(field(), QStringLiteral(" 12.50 "));
    EXPECT_FALSE(error()->isVisible());
    testing_support::click(confirm());
    EXPECT_EQ(await(std::move(task)), 12.5);
}

TEST_F(PromptFixture, AmountsReadZeroDecimalsAndArabicDigits)
{
    const std::pair<const char *, double> accepted[] = {
        { "0", 0.0 },
        { "-0", 0.0 },
        { "1500", 1500.0 },
        { "0.25", 0.25 },
        { "١٢٫٥", 12.5 },
        { "۳۰۰", 300.0 },
    };
    for (const auto &[text, value] : accepted) {
        auto task = uxPromptAmount(&navigator, QStringLiteral("فتح وردية"), QStringLiteral("المبلغ"));
        typeText(field(), QString::fromUtf8(text));
        QTest::keyClick(field(), Qt::Key_Enter);
        const auto answer = await(std::move(task));
        ASSERT_TRUE(answer.has_value()) << text;
        EXPECT_EQ(*answer, value) << text;
        EXPECT_FALSE(std::signbit(*answer)) << text;
    }
}

TEST_F(PromptFixture, TheDatePickerOpensInsideItsRangeAndGivesTheChosenDay)
{
    const QDate first(2024, 1, 1);
    const QDate last(2024, 12, 31);
    auto calendar = [&] { return navigator.topOverlay()->findChild<QCalendarWidget *>(QStringLiteral("calendar")); };
    // clang-format off
    const std::pair<QDate, QDate> opens[] = {
        {QDate(2023, 5, 1), first},
        {QDate(2025, 2, 1), last},
        {QDate(2024, 6, 15), QDate(2024, 6, 15)},
        {QDate(), last},
    };
    // clang-format on
    for (const auto &[start, shown] : opens) {
        auto task = pickDate(&navigator, start, first, last);
        ASSERT_NE(calendar(), nullptr);
        EXPECT_EQ(calendar()->selectedDate(), shown) << start.toString().toStdString();
        EXPECT_EQ(calendar()->minimumDate(), first);
        EXPECT_EQ(calendar()->maximumDate(), last);
        QTest::keyClick(calendar(), Qt::Key_Escape);
        EXPECT_FALSE(await(std::move(task)).has_value());
    }

    auto choosing = pickDate(&navigator, QDate(2024, 3, 10), first, last);
    calendar()->setSelectedDate(QDate(2024, 3, 12));
    testing_support::click(navigator.topOverlay()->findChild<QWidget *>(QStringLiteral("choose")));
    EXPECT_EQ(await(std::move(choosing)), QDate(2024, 3, 12));
    EXPECT_EQ(navigator.overlayCount(), 0);
}

TEST_F(PromptFixture, DropDownsCompletersAndTheCalendarRingTheRowTheKeysAreOn)
{
    auto picking = pickDate(&navigator, QDate(2024, 3, 10), QDate(2024, 1, 1), QDate(2024, 12, 31));
    auto *calendar = navigator.topOverlay()->findChild<QCalendarWidget *>(QStringLiteral("calendar"));
    ASSERT_NE(calendar, nullptr);
    auto *grid = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(testing_support::marksItsCurrentRow(grid)) << "calendar";
    testing_support::savePng(navigator.topOverlay(), QStringLiteral("date-picker-keyboard-day"));
    QTest::keyClick(calendar, Qt::Key_Escape);
    EXPECT_FALSE(await(std::move(picking)).has_value());

    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    auto *box = new QComboBox(&window);
    box->setEditable(true);
    box->addItems({ QStringLiteral("أحمد"), QStringLiteral("سامر"), QStringLiteral("ليلى") });
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    window.resize(420, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    box->showPopup();
    QApplication::processEvents();
    EXPECT_TRUE(testing_support::marksItsCurrentRow(box->view())) << "drop-down";
    testing_support::savePng(box->view()->window(), QStringLiteral("drop-down-keyboard-row"));
    box->hidePopup();

    box->completer()->setCompletionPrefix(QString());
    box->completer()->complete();
    QApplication::processEvents();
    EXPECT_TRUE(testing_support::marksItsCurrentRow(box->completer()->popup(), box->lineEdit())) << "completer";
    box->completer()->popup()->hide();
}

// A drop-down opens with its entries whole: its list is as tall as a whole number of its rows, every
// entry of a short list (up to the box's most visible items), as many as the screen holds of a long one.
TEST(DropDown, OpensWithItsRowsWholeAsFarAsTheScreenHasRoom)
{
    for (const int entries : { 3, 30 }) {
        SCOPED_TRACE(entries);
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto *box = new DropDown(&window);
        for (int i = 1; i <= entries; ++i)
            box->addItem(QStringLiteral("المستودع %1").arg(i));
        box->setGeometry(20, 20, 300, 48);
        window.resize(420, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        box->showPopup();
        QAbstractItemView *list = box->view();
        QWidget *popup = list->window();
        ASSERT_TRUE(testing_support::waitFor([&] { return popup->isVisible(); }));
        QApplication::processEvents();
        const int rowHeight = list->visualRect(list->model()->index(0, 0)).height();
        ASSERT_GT(rowHeight, 0);
        const int shown = list->viewport()->height();
        EXPECT_EQ(shown % rowHeight, 0) << shown << " px of rows " << rowHeight << " px tall";
        const QRect room = popup->screen()->availableGeometry();
        EXPECT_TRUE(room.contains(popup->geometry()));
        const int fit
            = std::min({ entries, box->maxVisibleItems(), (room.height() - (popup->height() - shown)) / rowHeight });
        EXPECT_EQ(shown / rowHeight, fit);
        testing_support::savePng(popup, QStringLiteral("drop-down-%1-entries").arg(entries));
        box->hidePopup();
    }
}

// Every drop-down a page builds opens with its entries whole, a plain combo box and an editable one as
// the kit's drop-down, and so does the list of what an editable box completes, also as it narrows with
// the text typed: its rows are whole, every entry of a short list (up to the list's most visible
// items), as many as the screen holds of a long one, and a completer's list keeps to the side of its
// field it opened on. Qt opened a plain box's list as a menu with a part of its last row under its
// scroll arrow, a list taller than the room at either side of its box cut through a row, and a
// completer's list a few pixels past its last row.
TEST(DropDown, EveryComboBoxAndCompleterOpensWithItsRowsWhole)
{
    struct Case {
        const char *what;
        bool editable;
        bool completer;
        int entries;
        // The most entries the list shows at once; 0 keeps Qt's.
        int most = 0;
        // The box stands at the foot of the screen.
        bool low = false;
    };
    // clang-format off
    const Case cases[] = {
        {"plain", false, false, 3},
        {"plain", false, false, 30},
        {"editable", true, false, 3},
        {"editable", true, false, 30},
        // Taller than the room on either side of the box.
        {"editable-all", true, false, 30, 30},
        {"completer", true, true, 3},
        {"completer", true, true, 30},
        {"completer-above", true, true, 30, 0, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.entries);
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        auto *box = new QComboBox(&window);
        box->setEditable(c.editable);
        if (c.most > 0)
            box->setMaxVisibleItems(c.most);
        for (int i = 1; i <= c.entries; ++i)
            box->addItem(QStringLiteral("المستودع %1").arg(i));
        box->setGeometry(20, 20, 300, 48);
        window.resize(420, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        if (c.low)
            box->move(20, area.bottom() - 60 - window.mapToGlobal(QPoint(0, 0)).y());
        const QRect boxAt(box->mapToGlobal(QPoint(0, 0)), box->size());

        // The list shows `wanted` rows whole, or as many whole rows as there is room for, and stays on screen.
        const auto expectWholeRows = [&](QAbstractItemView *list, int wanted, const QString &name) {
            QWidget *popup = list->window();
            ASSERT_TRUE(testing_support::waitFor([&] { return popup->isVisible(); }));
            QApplication::processEvents();
            const int rowHeight = list->visualRect(list->model()->index(0, 0)).height();
            ASSERT_GT(rowHeight, 0);
            const int shown = list->viewport()->height();
            EXPECT_EQ(shown % rowHeight, 0) << shown << " px of rows " << rowHeight << " px tall";
            EXPECT_TRUE(area.contains(popup->geometry()));
            int room = area.height();
            if (c.completer) {
                const bool above = popup->geometry().bottom() < boxAt.center().y();
                EXPECT_EQ(above, c.low);
                room = above ? boxAt.top() - area.top() : area.bottom() - boxAt.bottom();
            }
            EXPECT_EQ(shown / rowHeight, std::min(wanted, (room - (popup->height() - shown)) / rowHeight));
            testing_support::savePng(popup, name);
        };
        if (c.completer) {
            QCompleter *completer = box->completer();
            completer->setCompletionMode(QCompleter::PopupCompletion);
            completer->setCompletionPrefix(QString());
            completer->complete();
            const QString name = QStringLiteral("combo-box-%1-%2-entries").arg(c.what).arg(c.entries);
            expectWholeRows(completer->popup(), std::min(c.entries, completer->maxVisibleItems()), name);
            // The open list shrinks to the entries that start so: 3, and 30 of a long list.
            completer->setCompletionPrefix(QStringLiteral("المستودع 3"));
            completer->complete();
            ASSERT_EQ(completer->completionCount(), c.entries >= 30 ? 2 : 1);
            expectWholeRows(completer->popup(), completer->completionCount(), name + QStringLiteral("-narrowed"));
            completer->popup()->hide();
        } else {
            box->showPopup();
            expectWholeRows(box->view(), std::min(c.entries, box->maxVisibleItems()),
                QStringLiteral("combo-box-%1-%2-entries").arg(c.what).arg(c.entries));
            box->hidePopup();
        }
    }
}

// Qt's own save dialog (not the desktop's), dressed as the program dresses it and shown at `width`:
// its folder box, none when the dialog did not show.
QComboBox *showSaveDialog(QFileDialog &dialog, int width)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    adaptFileDialog(&dialog);
    dialog.resize(width, 460);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return nullptr;
    return dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo"));
}

// Qt's own file dialog shows its folder's path left to right, whole while it fits in the folder box (a
// path of 14 characters in a box 148 px wide), and cut at its start when it does not, so that the end
// that names the folder stays.
TEST(FileDialogLooks, TheFolderPathIsWholeWhileItFitsAndCutAtItsStartOtherwise)
{
    QTemporaryDir root(QStringLiteral("/tmp/vf-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QString deep = root.filePath(
        QStringLiteral("%1/%2/المستندات").arg(QString(40, QLatin1Char('a')), QString(40, QLatin1Char('b'))));
    ASSERT_TRUE(QDir().mkpath(deep));
    struct Case {
        QString folder;
        bool whole;
    };
    const Case cases[] = { { root.path(), true }, { deep, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        QFileDialog dialog(nullptr, QStringLiteral("حفظ"), c.folder);
        QComboBox *box = showSaveDialog(dialog, 700);
        ASSERT_TRUE(box);
        box->setFixedWidth(148);
        const QString path = QDir::toNativeSeparators(c.folder);
        ASSERT_TRUE(testing_support::waitFor([&] { return box->currentText() == path; }))
            << box->currentText().toStdString();
        const QString shown = shownFolderPath(box);
        if (c.whole) {
            EXPECT_EQ(shown, path);
            // Drawn so: its ink spans the whole path.
            const QImage drawn = box->grab().toImage();
            const QColor ground = drawn.pixelColor(drawn.width() / 2, 3);
            int first = drawn.width();
            int last = -1;
            for (int x = 2; x < drawn.width() - 2; ++x) {
                for (int y = drawn.height() / 4; y < drawn.height() * 3 / 4; ++y) {
                    if (testing_support::contrastRatio(drawn.pixelColor(x, y), ground) >= 2.0) {
                        first = std::min(first, x);
                        last = x;
                    }
                }
            }
            EXPECT_GE(last - first, box->fontMetrics().horizontalAdvance(path)) << first << ".." << last;
        } else {
            ASSERT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(path.endsWith(shown.mid(1))) << shown.toStdString();
            EXPECT_GE(box->fontMetrics().horizontalAdvance(shown), box->width() / 2) << shown.toStdString();
        }
        testing_support::savePng(&dialog, QStringLiteral("qt-file-dialog-%1").arg(c.whole ? "short" : "long"));
        dialog.reject();
    }
}

// Qt's own save dialog gives its folder box a row of its own under its tool buttons, beside its label
// at the reading start, as wide as the fields below it: a path that fits there shows whole, in either
// look. Qt's row held the six buttons too, and left the box 81 px of a dialog 520 px wide.
TEST(FileDialogLooks, TheFolderBoxHasARowOfItsOwnUnderTheButtons)
{
    QTemporaryDir root(QStringLiteral("/tmp/vf-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("المستندات"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(*qApp, dark);
        QFileDialog dialog(nullptr, QStringLiteral("حفظ الملف"), folder);
        QComboBox *box = showSaveDialog(dialog, 520);
        ASSERT_TRUE(box);
        const QString path = QDir::toNativeSeparators(folder);
        ASSERT_TRUE(testing_support::waitFor([&] { return box->currentText() == path; }))
            << box->currentText().toStdString();
        QApplication::processEvents();
        EXPECT_EQ(dialog.width(), 520);
        EXPECT_GE(box->width(), dialog.width() / 2) << box->width();
        EXPECT_EQ(shownFolderPath(box).toStdString(), path.toStdString());
        // Its label at the reading start, on the right; the buttons above it, clear of it.
        auto *label = dialog.findChild<QWidget *>(QStringLiteral("lookInLabel"));
        ASSERT_TRUE(label);
        EXPECT_GT(label->geometry().left(), box->geometry().right());
        EXPECT_LT(std::abs(label->geometry().center().y() - box->geometry().center().y()), box->height() / 2);
        for (const char *name : { "backButton", "detailModeButton" }) {
            auto *button = dialog.findChild<QWidget *>(QLatin1String(name));
            ASSERT_TRUE(button) << name;
            EXPECT_LT(button->geometry().bottom(), box->geometry().top()) << name;
        }
        auto *fileName = dialog.findChild<QWidget *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(fileName);
        EXPECT_LT(box->geometry().bottom(), fileName->geometry().top());
        testing_support::savePng(&dialog, QStringLiteral("qt-save-dialog-%1").arg(dark ? "dark" : "light"));
        dialog.reject();
    }
    AppTheme::apply(*qApp, false);
}

// Which way the arrow drawn on `button` points, as it shows inside `root`: 1 right, -1 left, 0 none.
// A chevron's two ends stand apart at its back and meet at its tip.
int pointing(QWidget *root, QWidget *button)
{
    const QImage shot = root->grab(QRect(button->mapTo(root, QPoint()), button->size())).toImage();
    const QColor ground = shot.pixelColor(1, 1);
    const auto isInk = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
            + std::abs(c.blue() - ground.blue())
            > 120;
    };
    int left = shot.width();
    int right = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (isInk(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (right - left < 3)
        return 0;
    // The height the ink spans a few pixels in from each side.
    const auto spread = [&](int x) {
        int top = shot.height();
        int bottom = -1;
        for (int y = 0; y < shot.height(); ++y) {
            if (isInk(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        return bottom - top;
    };
    return spread(left + 1) > spread(right - 1) ? 1 : -1;
}

// The calendar of every date picker: Syria's month and day names, its week from Saturday with Friday
// and Saturday red as the weekend, Western digits, and month arrows that point the way the month
// turns, in either look.
TEST_F(PromptFixture, TheDatePickerSpeaksSyrianArabicWithWesternDigits)
{
    for (const bool dark : { false, true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(*qApp, dark);
        auto task = pickDate(&navigator, QDate(2025, 12, 10), QDate(2020, 1, 1), QDate(2030, 12, 31));
        auto *calendar = navigator.topOverlay()->findChild<QCalendarWidget *>(QStringLiteral("calendar"));
        ASSERT_NE(calendar, nullptr);
        QApplication::processEvents();
        const auto child = [&](const char *name) { return calendar->findChild<QWidget *>(QLatin1String(name)); };
        EXPECT_EQ(static_cast<QToolButton *>(child("qt_calendar_monthbutton"))->text(), QStringLiteral("كانون الأول"));
        EXPECT_EQ(static_cast<QToolButton *>(child("qt_calendar_yearbutton"))->text(), QStringLiteral("2025"));
        EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Saturday);

        // The grid: the names over the columns, then the days as the grid writes them.
        auto *grid = static_cast<QTableView *>(child("qt_calendar_calendarview"));
        const QAbstractItemModel *model = grid->model();
        QStringList names;
        for (int column = 0; column < model->columnCount(); ++column)
            names << model->data(model->index(0, column)).toString();
        EXPECT_EQ(names, QStringList({ "السبت", "الأحد", "الاثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة" }));
        QStringList firstWeek;
        for (int column = 0; column < model->columnCount(); ++column)
            firstWeek << grid->locale().toString(model->data(model->index(1, column)).toInt());
        EXPECT_EQ(firstWeek, QStringList({ "29", "30", "1", "2", "3", "4", "5" }));

        // Friday and Saturday in red, the other days in the text colour.
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const QTextCharFormat format = calendar->weekdayTextFormat(Qt::DayOfWeek(day));
            const bool weekend = day == Qt::Friday || day == Qt::Saturday;
            EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), weekend) << day;
            if (weekend) {
                EXPECT_EQ(format.foreground().color().rgba(), UxColors::red) << day;
            }
        }

        // Right to left, the earlier month lies to the right: its arrow stands at the right and points
        // right; the later month's arrow at the left points left.
        auto *previous = static_cast<QToolButton *>(child("qt_calendar_prevmonth"));
        auto *next = static_cast<QToolButton *>(child("qt_calendar_nextmonth"));
        EXPECT_GT(previous->mapTo(calendar, QPoint()).x(), next->mapTo(calendar, QPoint()).x());
        EXPECT_EQ(pointing(calendar, previous), 1);
        EXPECT_EQ(pointing(calendar, next), -1);
        testing_support::click(previous);
        EXPECT_EQ(calendar->monthShown(), 11);
        EXPECT_EQ(static_cast<QToolButton *>(child("qt_calendar_monthbutton"))->text(), QStringLiteral("تشرين الثاني"));

        QTest::keyClick(calendar, Qt::Key_Escape);
        EXPECT_FALSE(await(std::move(task)).has_value());
    }
}

// A dialog's plain editors bound to the members of its record: each is read with the record, what is
// not bound keeps the live value, and reading leaves the live record as it was.
TEST(FormBinding, ADialogsEditorsAreReadWithTheRecordAndNothingElse)
{
    struct Record {
        QString name;
        QString note;
        std::optional<QString> branch;
        QString channel;
        bool active = false;
        int hour = 0;
        QString kept;
    };
    Record live { .active = true, .kept = QStringLiteral("محفوظ") };
    kit::FormBinding<Record> form(live);
    QWidget page;
    auto *name = form.text(&Record::name, new QLineEdit(&page));
    auto *note = form.text(&Record::note, new QPlainTextEdit(&page));
    auto *branch = form.choice(&Record::branch, new QComboBox(&page));
    branch->addItem(QStringLiteral("(بلا فرع)"), QString());
    branch->addItem(QStringLiteral("الرئيسي"), QStringLiteral("b1"));
    auto *channel = form.choice(&Record::channel, new QComboBox(&page));
    channel->addItem(QStringLiteral("واتساب"), QStringLiteral("whatsapp"));
    channel->addItem(QStringLiteral("SMS"), QStringLiteral("sms"));
    auto *active = form.toggle(&Record::active, new QCheckBox(&page));
    auto *hour = new QSpinBox(&page);
    form.value(&Record::hour, [hour] { return hour->value(); });

    typeText(name, QStringLiteral("سامر"));
    note->setPlainText(QStringLiteral("سطر\nوسطر"));
    channel->setCurrentIndex(1);
    hour->setValue(9);
    Record read = form.read();
    EXPECT_EQ(read.name, QStringLiteral("سامر"));
    EXPECT_EQ(read.note, QStringLiteral("سطر\nوسطر"));
    EXPECT_EQ(read.branch, std::nullopt) << "the entry without a value is no choice";
    EXPECT_EQ(read.channel, QStringLiteral("sms"));
    EXPECT_FALSE(read.active) << "the switch as it is, not the live record's";
    EXPECT_EQ(read.hour, 9);
    EXPECT_EQ(read.kept, QStringLiteral("محفوظ"));
    EXPECT_TRUE(live.name.isEmpty() && live.active) << "reading changes nothing";

    branch->setCurrentIndex(1);
    active->setChecked(true);
    read = form.read();
    EXPECT_EQ(read.branch, QStringLiteral("b1"));
    EXPECT_TRUE(read.active);

    // Showing a record fills the typed texts; the check's message finds their editors.
    form.show({ .name = QStringLiteral("رامي"), .note = QStringLiteral("ملاحظة") });
    EXPECT_EQ(name->text(), QStringLiteral("رامي"));
    EXPECT_EQ(note->toPlainText(), QStringLiteral("ملاحظة"));
    EXPECT_EQ(form.editor(&Record::name), name);
    EXPECT_EQ(form.editor(&Record::note), note);
    EXPECT_EQ(form.editor(&Record::kept), nullptr);
}

QCoro::Task<QVariant> resultOf(SharedFuture<QVariant> route)
{
    co_return co_await route;
}

// A short dialog on the fields frame: its fields straight in its column, the message under them and
// over the buttons, a cancel that answers as the look says and a save that may keep it open.
class ShortDialog final : public FieldsDialog
{
public:
    explicit ShortDialog(const FieldsLook &look) : FieldsDialog(QStringLiteral("حدّ إعادة الطلب"), look)
    {
        addField(QStringLiteral("الحدّ"), m_form.text(&Fields::point, new QLineEdit(this)));
        addButtons();
    }

    using FieldsDialog::setSaving;

protected:
    void save() override
    {
        const QString point = m_form.read().point;
        if (point.isEmpty()) {
            setError(QStringLiteral("أدخل الحدّ"));
            return;
        }
        RootNavigator::close(this, point);
    }

private:
    struct Fields {
        QString point;
    };
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

TEST_F(PromptFixture, AShortFieldsDialogSavesCancelsAndShowsItsMessageAsItsLookSays)
{
    FieldsLook look;
    look.column = FieldsLook::Column::plain;
    look.margins = { 20, 20, 20, 16 };
    look.fieldSpacing = 10;
    look.errorName = QStringLiteral("error");
    look.cancelText = QStringLiteral("لاحقاً");
    look.cancelName = QStringLiteral("later");
    look.cancelResult = false;
    look.saveName = QStringLiteral("save");

    auto *dialog = new ShortDialog(look);
    auto cancelled = resultOf(navigator.showDialog(dialog));
    auto *later = dialog->findChild<UxButton *>(QStringLiteral("later"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->label(), QStringLiteral("لاحقاً"));
    later->click();
    const QVariant answer = await(std::move(cancelled));
    EXPECT_TRUE(answer.isValid() && !answer.toBool()) << "the look's answer, not none";

    dialog = new ShortDialog(look);
    auto saved = resultOf(navigator.showDialog(dialog));
    auto *save = dialog->findChild<UxButton *>(QStringLiteral("save"));
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("error"));
    ASSERT_TRUE(save && error);
    EXPECT_FALSE(error->isVisible());
    save->click();
    ASSERT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("أدخل الحدّ"));
    QApplication::processEvents();
    auto *field = dialog->findChild<QLineEdit *>();
    const int fieldBottom = field->mapTo(dialog, QPoint(0, field->height())).y();
    EXPECT_GT(error->mapTo(dialog, QPoint()).y(), fieldBottom);
    EXPECT_LT(error->mapTo(dialog, QPoint(0, error->height())).y(), save->mapTo(dialog, QPoint()).y());
    EXPECT_EQ(navigator.topOverlay(), dialog);

    dialog->setSaving(true);
    EXPECT_TRUE(save->busy());
    EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("later"))->isEnabled());
    dialog->setSaving(false);
    typeText(field, QStringLiteral("12"));
    save->click();
    EXPECT_EQ(await(std::move(saved)), QVariant(QStringLiteral("12")));
}

// A question's answers close it with their values, in reading order, whatever their buttons.
TEST_F(PromptFixture, EachAnswerOfAQuestionClosesItWithItsValue)
{
    const QList<QuestionAnswer> answers {
        { QStringLiteral("إلغاء"), QVariant(), UxButtonVariant::ghost, QStringLiteral("cancel"), UxIcon::None, true },
        { QStringLiteral("خروج فقط"), 2, UxButtonVariant::danger, QStringLiteral("leave"), UxIcon::None, true },
        { QStringLiteral("إنهاء الدوام والخروج"), QStringLiteral("end"), UxButtonVariant::cta, QStringLiteral("end") },
    };
    QuestionLook look;
    look.stackAnswers = true;
    for (const QuestionAnswer &pressed : answers) {
        auto *question
            = new QuestionDialog(QStringLiteral("تسجيل الخروج"), QStringLiteral("هل تنهي دوامك؟"), answers, look);
        auto asked = resultOf(navigator.showDialog(question));
        auto *button = question->findChild<QAbstractButton *>(pressed.name);
        ASSERT_NE(button, nullptr) << pressed.name.toStdString();
        EXPECT_EQ(button->accessibleName(), pressed.text);
        EXPECT_EQ(qobject_cast<QPushButton *>(button) != nullptr, pressed.flat) << pressed.name.toStdString();
        if (pressed.variant == UxButtonVariant::cta) {
            EXPECT_EQ(QApplication::focusWidget(), button) << "the one call to action takes the focus";
        }
        button->click();
        EXPECT_EQ(await(std::move(asked)), pressed.value) << pressed.name.toStdString();
    }
}

// Every icon of the kit draws something of its own; the send arrow goes the way the line is read.
TEST(UxIcons, EachIconIsItsOwnShapeAndSendFollowsTheReadingDirection)
{
    const auto draw = [](UxIcon icon, Qt::LayoutDirection direction) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setLayoutDirection(direction);
        paintUxIcon(painter, icon, QRectF(0, 0, 48, 48), Qt::black);
        painter.end();
        return image;
    };
    const QImage blank = draw(UxIcon::None, Qt::LeftToRight);
    QList<QImage> seen;
    for (int value = int(UxIcon::Add); value <= int(UxIcon::Warning); ++value) {
        const QImage image = draw(UxIcon(value), Qt::LeftToRight);
        EXPECT_NE(image, blank) << value;
        EXPECT_FALSE(seen.contains(image)) << value;
        seen << image;
    }
    // Alike but for the smoothing of the edges.
    const auto alike = [](const QImage &a, const QImage &b) {
        double ink = 0;
        double apart = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                ink += qAlpha(a.pixel(x, y));
                apart += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
            }
        }
        return apart < 0.05 * ink;
    };
    // Shapes that differ from their mirror image.
    for (const UxIcon icon : { UxIcon::Send, UxIcon::CreditCard, UxIcon::Cart }) {
        const bool mirrors = icon == UxIcon::Send;
        const QImage rtl = draw(icon, Qt::RightToLeft);
        const QImage ltr = draw(icon, Qt::LeftToRight);
        EXPECT_EQ(alike(rtl, ltr.mirrored(true, false)), mirrors) << int(icon);
        EXPECT_EQ(alike(rtl, ltr), !mirrors) << int(icon);
    }
}

TEST(CountrySearch, MatchesNamesAndDialCodesInTableOrder)
{
    EXPECT_EQ(filterCountries(QStringLiteral("   ")).size(), 42);
    EXPECT_TRUE(filterCountries(QStringLiteral("xyz")).isEmpty());
    const auto syria = filterCountries(QStringLiteral("سور"));
    ASSERT_EQ(syria.size(), 1);
    EXPECT_EQ(syria[0].isoCode, "SY");
    QStringList ones;
    for (const Country &c : filterCountries(QStringLiteral("1")))
        ones << c.isoCode;
    EXPECT_EQ(ones, QStringList({ "LB", "AE", "DZ", "AU", "TN", "CA", "MA", "IN", "NL", "US", "JP" }));
    // "96" finds the codes that hold those digits, with or without the plus sign.
    EXPECT_EQ(filterCountries(QStringLiteral("96")), filterCountries(QStringLiteral("+96")));
    EXPECT_EQ(filterCountries(QStringLiteral("96")).size(), 8);
}

TEST_F(PromptFixture, CountryFieldReportsAPickIncludingTheSameCountryAndNothingOnDismiss)
{
    QList<QString> reported;
    auto *phone = new CountryCodeField(kCountries[0], [&](const Country &c) { reported << c.isoCode; });
    navigator.push(phone);
    testing_support::click(phone);
    ASSERT_TRUE(testing_support::spinUntil([&] { return navigator.topOverlay() != nullptr; }));
    QWidget *sheet = navigator.topRoute();
    auto *search = sheet->findChild<QLineEdit *>(QStringLiteral("countrySearch"));
    EXPECT_EQ(QApplication::focusWidget(), search);

    typeText(search, QStringLiteral("لا يوجد"));
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("countryNoResults"))->isVisible());
    search->clear();
    typeText(search, QStringLiteral("الإمارات"));
    EXPECT_FALSE(sheet->findChild<QLabel *>(QStringLiteral("countryNoResults"))->isVisible());
    auto *emirates = sheet->findChild<QWidget *>(QStringLiteral("countryRow-AE"));
    EXPECT_TRUE(emirates->isVisible());
    EXPECT_FALSE(sheet->findChild<QWidget *>(QStringLiteral("countryRow-SY"))->isVisible());
    testing_support::click(emirates);
    ASSERT_TRUE(testing_support::spinUntil([&] { return reported.size() == 1; }));
    EXPECT_EQ(reported[0], "AE");
    EXPECT_EQ(phone->country().dialCode, "+971");

    // Tapping the current country still reports it.
    testing_support::click(phone);
    ASSERT_TRUE(testing_support::spinUntil([&] { return navigator.topOverlay() != nullptr; }));
    testing_support::click(navigator.topRoute()->findChild<QWidget *>(QStringLiteral("countryRow-AE")));
    ASSERT_TRUE(testing_support::spinUntil([&] { return reported.size() == 2; }));
    EXPECT_EQ(reported[1], "AE");

    // Dismissing the sheet changes nothing.
    testing_support::click(phone);
    ASSERT_TRUE(testing_support::spinUntil([&] { return navigator.topOverlay() != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(testing_support::spinUntil([&] { return navigator.overlayCount() == 0; }));
    QApplication::processEvents();
    EXPECT_EQ(reported.size(), 2);
    EXPECT_EQ(phone->country().isoCode, "AE");
}

} // namespace

namespace {

// Cards that show their item's text, over a list the test replaces.
// Enter on the card the keyboard is on opens it, as a tap does; the card is ringed while the list
// has the focus.
TEST(ContactListView, EnterOpensTheCardTheKeyboardIsOn)
{
    const QList<QJsonObject> records { QJsonObject { { "name", QStringLiteral("أحمد") } },
        QJsonObject { { "name", QStringLiteral("ليلى") } } };
    ContactListView view(records,
        [](const QJsonObject &record, int) { return ContactRow { .name = record.value("name").toString() }; }, {});
    view.resize(360, 400);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QSignalSpy tapped(&view, &ContactListView::tapped);
    view.list()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(testing_support::drawsItsFocus(view.list()));
    QTest::keyClick(view.list(), Qt::Key_Down);
    QTest::keyClick(view.list(), Qt::Key_Return);
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped.first().first().toInt(), 1);
}

class LabelGrid : public VirtualGrid
{
public:
    explicit LabelGrid(QWidget *parent) : VirtualGrid({ 1.0, 10, 12, 12, 12 }, parent) { }
    QStringList items;
    QList<QLabel *> cards() const { return boundCardsAs<QLabel>(); }
    QLabel *card(int index) const { return static_cast<QLabel *>(cardAt(index)); }

protected:
    QWidget *makeCard() override { return new QLabel(viewport()); }
    void bindCard(QWidget *card, int index) override { static_cast<QLabel *>(card)->setText(items.at(index)); }
    int columnsFor(int innerWidth) const override { return columnsUpTo(innerWidth, 100, 10); }
};

// The same grid walked by the keyboard; Enter's card is kept.
class WalkedGrid : public LabelGrid
{
public:
    explicit WalkedGrid(QWidget *parent) : LabelGrid(parent) { walkCardsWithKeys(); }
    int activated = -1;

protected:
    void activateCard(QWidget *, int index) override { activated = index; }
};

void drag(QWidget *viewport, int fromY, int toY)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, fromY), viewport->mapToGlobal(QPointF(50, fromY)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(50, toY), viewport->mapToGlobal(QPointF(50, toY)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, toY), viewport->mapToGlobal(QPointF(50, toY)),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

} // namespace

TEST(VirtualGrid, KeepsAFewCardsPlacedFromTheRightAndBindsThemAgainForANewList)
{
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(454, 400); // 430 inside the paddings: four columns of 100
    LabelGrid grid(&window);
    grid.setGeometry(window.rect());
    for (int i = 0; i < 10000; ++i)
        grid.items.append(QStringLiteral("item %1").arg(i));
    grid.setCount(int(grid.items.size()));
    window.show();

    ASSERT_EQ(grid.columns(), 4);
    ASSERT_NE(grid.card(0), nullptr);
    EXPECT_GT(grid.card(0)->x(), grid.card(1)->x()); // right to left
    EXPECT_EQ(grid.card(0)->y(), grid.card(3)->y());
    EXPECT_GT(grid.card(4)->y(), grid.card(0)->y());
    const int pool = grid.poolSize();
    EXPECT_LE(pool, 6 * grid.columns());

    // Another list of the same length: every card on screen shows the new items, none keeps its old text.
    for (QString &item : grid.items)
        item.prepend(QStringLiteral("new "));
    grid.setCount(int(grid.items.size()));
    for (QLabel *card : grid.cards())
        EXPECT_TRUE(card->text().startsWith(u"new ")) << card->text().toStdString();

    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    EXPECT_EQ(grid.poolSize(), pool);
    ASSERT_NE(grid.card(9999), nullptr);
    EXPECT_EQ(grid.card(9999)->text(), u"new item 9999");
    EXPECT_EQ(grid.card(0), nullptr);
    grid.setCount(20);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
    EXPECT_EQ(grid.cards().size(), 20);
}

// Walked by the keyboard the grid rings one card, which the arrows move from the reading start (an
// arrow at an edge stays), the page keys by a view's rows, Home and End to the ends; the view follows
// the ring and Enter hands its card on.
TEST(VirtualGrid, TheKeysWalkARingFromCardToCardAndEnterHandsItOn)
{
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(454, 400); // four columns of 100, three rows in view
    WalkedGrid grid(&window);
    grid.setGeometry(window.rect());
    for (int i = 0; i < 1000; ++i)
        grid.items.append(QString::number(i));
    grid.setCount(int(grid.items.size()));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(grid.currentItem(), 0);
    const int page = 3 * grid.columns();
    const std::pair<Qt::Key, int> steps[] = {
        { Qt::Key_Right, 0 },
        { Qt::Key_Left, 1 },
        { Qt::Key_Up, 1 },
        { Qt::Key_Down, 5 },
        { Qt::Key_PageDown, 5 + page },
        { Qt::Key_End, 999 },
        { Qt::Key_Left, 999 },
        { Qt::Key_PageUp, 999 - page },
        { Qt::Key_Home, 0 },
    };
    for (const auto &[key, current] : steps) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QTest::keyClick(&grid, key);
        EXPECT_EQ(grid.currentItem(), current);
        ASSERT_NE(grid.card(current), nullptr);
        EXPECT_TRUE(uxWhollyInView(grid.card(current)));
    }
    EXPECT_TRUE(testing_support::drawsItsFocus(&grid));
    QTest::keyClick(&grid, Qt::Key_Left);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(grid.activated, 1);
}

// Cells as tall as they are wide: two rows that overflow the grid's height only while the bar leaves
// them the whole width once hid and showed the bar in turn for ever. Every height around that band
// comes to rest with each row in reach.
TEST(VirtualGrid, AGridThatOverflowsOnlyWithoutItsBarComesToRest)
{
    QWidget window;
    window.resize(454, 400);
    LabelGrid grid(&window);
    for (int i = 0; i < 8; ++i)
        grid.items.append(QString::number(i));
    grid.setCount(int(grid.items.size()));
    window.show();
    const int full = 12 + 2 * 100 + 10 + 12; // two rows of four cells 100 wide
    for (int height = full - 12; height <= full + 2; height += 2) {
        grid.setGeometry(0, 0, 454, height);
        testing_support::waitSettled(&window, 2000);
        const testing_support::RestReport rest = testing_support::restFor(&window, 200);
        EXPECT_TRUE(rest.quiet()) << height << " px: " << rest.busiest.join(QStringLiteral("; ")).toStdString();
        const QSize cell = grid.cellSize();
        EXPECT_GE(grid.verticalScrollBar()->maximum() + grid.viewport()->height(), 12 + 2 * cell.height() + 10 + 12)
            << height << " px";
    }
}

TEST(VirtualGrid, APullFromTheTopAsksOnceForARefreshAndNotWhenScrolled)
{
    QWidget window;
    window.resize(454, 400);
    LabelGrid grid(&window);
    grid.setGeometry(window.rect());
    for (int i = 0; i < 200; ++i)
        grid.items.append(QString::number(i));
    grid.setCount(int(grid.items.size()));
    window.show();
    int pulls = 0;
    QObject::connect(&grid, &VirtualGrid::pullRefresh, [&] { ++pulls; });

    drag(grid.viewport(), 20, 60); // too short
    EXPECT_EQ(pulls, 0);
    drag(grid.viewport(), 20, 150);
    EXPECT_EQ(pulls, 1);
    grid.verticalScrollBar()->setValue(300);
    drag(grid.viewport(), 20, 150);
    EXPECT_EQ(pulls, 1);
}

namespace {

// Where the ink of `colour` lies across `widget` as drawn: the mean x of its pixels, from 0 (left) to 1
// (right); -1 when there is none.
double inkAcross(QWidget *widget, QColor colour)
{
    const QImage image = widget->grab().toImage();
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40
                && std::abs(pixel.blue() - colour.blue()) < 40) {
                sum += x;
                ++count;
            }
        }
    }
    return count ? sum / count / image.width() : -1;
}

struct LabelPlace {
    const char *name;
    Qt::LayoutDirection direction;
    Qt::Alignment alignment;
    // Where the text stands, as the eye sees it: a third of the width, 0 left to 2 right.
    int third;
};

// clang-format off
const LabelPlace kLabelPlaces[] = {
    { "reading start, right to left", Qt::RightToLeft, Qt::AlignLeading | Qt::AlignVCenter, 2 },
    { "reading start, left to right", Qt::LeftToRight, Qt::AlignLeading | Qt::AlignVCenter, 0 },
    { "reading end, right to left", Qt::RightToLeft, Qt::AlignTrailing | Qt::AlignVCenter, 0 },
    { "centre", Qt::RightToLeft, Qt::AlignCenter, 1 },
    { "a physical left stays left", Qt::RightToLeft, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, 0 },
};
// clang-format on

} // namespace

// A card's shadow falls on the widget it stands in, below its box, whether the card was made in its
// parent or put there by the parent's layout after the layout and other children were made.
TEST(UxCard, CastsItsShadowOnItsParentHoweverItGotThere)
{
    struct Case {
        const char *name;
        bool raised;
        bool byLayout;
    };
    for (const Case c : { Case { "raised, by layout", true, true }, Case { "flat, by layout", false, true },
             Case { "raised, made in the parent", true, false } }) {
        QWidget parent;
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, Qt::white);
        parent.setPalette(palette);
        parent.resize(300, 200);
        auto *card = new UxCard(new QLabel(QStringLiteral("بطاقة")), QMargins(8, 8, 8, 8), QColor(Qt::white),
            std::nullopt, c.raised, {}, c.byLayout ? nullptr : &parent);
        if (c.byLayout) {
            auto *column = new QVBoxLayout(&parent);
            column->setContentsMargins(40, 40, 40, 80);
            column->addWidget(new QLabel(QStringLiteral("فوق البطاقة")));
            column->addWidget(card);
        } else {
            card->setGeometry(40, 40, 220, 80);
        }
        parent.show();
        testing_support::spinUntil([&] { return card->isVisible() && card->height() > 0; });
        const QImage shot = parent.grab().toImage();
        // Just under the card's bottom edge, in the middle: darker than the page where no shadow falls.
        const QPoint below(card->geometry().center().x(), card->geometry().bottom() + 3);
        EXPECT_LT(qGray(shot.pixel(below)), qGray(shot.pixel(2, 2))) << c.name;
    }
}

// A line of Latin letters and digits in a label of the Arabic page stands where its alignment says in
// the page's reading direction, not where its own text would pull it; its colour of its own shows.
TEST(PlainLabel, AStartOrAnEndIsTheReadingDirectionsWhateverTheText)
{
    const QColor red(220, 0, 0);
    for (const LabelPlace &place : kLabelPlaces) {
        SCOPED_TRACE(place.name);
        QWidget page;
        page.setLayoutDirection(place.direction);
        page.resize(360, 40);
        QLabel *label = kit::plainLabel(
            QStringLiteral("SKU-1234"), 14, QFont::Bold, &page, { .colour = red, .alignment = place.alignment });
        label->setGeometry(page.rect());
        page.show();
        const double across = inkAcross(label, red);
        ASSERT_GE(across, 0);
        EXPECT_EQ(int(across * 3), place.third) << across;
    }
}

// The one plain label: markup shows as written, in the page's typeface at the size and weight asked; a
// role lets the look's style sheet colour it, and a colour of its own wins over the role's.
TEST(PlainLabel, ShowsMarkupAsWrittenAndTakesItsRoleOrItsOwnColour)
{
    AppTheme::apply(*qApp, false);
    QWidget page;
    QLabel *muted
        = kit::plainLabel(QStringLiteral("<b>١٢</b>"), 13, QFont::ExtraBold, &page, { .role = "muted", .wrap = true });
    QLabel *own = kit::plainLabel(
        QStringLiteral("x"), 12, QFont::Normal, &page, { .role = "muted", .colour = QColor(0, 128, 0) });
    QLabel *plain = kit::plainLabel(QStringLiteral("x"), 12, QFont::Normal, &page);
    page.show();
    QApplication::processEvents();

    EXPECT_EQ(muted->textFormat(), Qt::PlainText);
    EXPECT_EQ(muted->text(), QStringLiteral("<b>١٢</b>"));
    EXPECT_EQ(muted->font().family(), AppTheme::uiFamily());
    EXPECT_EQ(muted->font().pixelSize(), 13);
    EXPECT_EQ(muted->font().weight(), QFont::ExtraBold);
    EXPECT_TRUE(muted->wordWrap());
    EXPECT_FALSE(plain->wordWrap());
    EXPECT_EQ(muted->palette().color(QPalette::WindowText), uxMutedText());
    EXPECT_EQ(own->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_NE(plain->palette().color(QPalette::WindowText), uxMutedText());
}

// An icon label is a fixed square of its size that shows the icon in its colour, drawn for twice the
// density; the label scales the picture itself only when asked to.
TEST(IconLabel, IsAFixedSquareOfTheIconInItsColour)
{
    const struct {
        const char *name;
        int size;
        bool scaledContents;
    } cases[] = {
        { "drawn at the picture's ratio", 16, false },
        { "scaled by the label", 16, true },
        { "a larger one", 20, false },
    };
    const QColor green(0, 160, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        page.resize(80, 80);
        QLabel *icon = kit::iconLabel(QStringLiteral("phone"), green, c.size, &page, c.scaledContents);
        page.show();

        EXPECT_EQ(icon->parentWidget(), &page);
        EXPECT_EQ(icon->minimumSize(), QSize(c.size, c.size));
        EXPECT_EQ(icon->maximumSize(), QSize(c.size, c.size));
        EXPECT_EQ(icon->hasScaledContents(), c.scaledContents);
        EXPECT_EQ(icon->pixmap().size(), QSize(c.size, c.size) * 2);
        EXPECT_EQ(icon->pixmap().devicePixelRatio(), 2.0);
        EXPECT_GE(inkAcross(icon, green), 0) << "no pixel of the icon's colour";
    }
}

namespace {

struct CardShapeCase {
    const char *name;
    CardListShape shape;
};

// clang-format off
const CardShapeCase kCardShapes[] = {
    { "the lists' own", {} },
    { "a narrower column further down", { .maxWidth = 500, .spacing = 6, .footer = 80, .top = 16 } },
    { "the page's whole width", { .maxWidth = QWIDGETSIZE_MAX, .spacing = 8, .footer = 96, .top = 12 } },
};
// clang-format on

} // namespace

// The column of a list's cards: in the records' order, the first `top` pixels down, `spacing` apart,
// centred and at most `maxWidth` wide, with `footer` of room under the last; nothing once its page is
// gone.
TEST(CardList, LaysTheRecordsCardsOutAsItsShapeSays)
{
    for (const CardShapeCase &row : kCardShapes) {
        SCOPED_TRACE(row.name);
        auto page = std::make_unique<QObject>();
        const auto builder = list_page_parts::cardListBuilder(
            page.get(), QStringLiteral("things"),
            [](const QJsonObject &record) {
                auto *card = new QLabel(record.value(QStringLiteral("name")).toString());
                card->setFixedHeight(50);
                return card;
            },
            row.shape);
        const QList<QJsonObject> records { { { "name", "أ" } }, { { "name", "ب" } }, { { "name", "ج" } } };
        std::unique_ptr<QWidget> shown(builder(records, [] {}));
        auto *list = qobject_cast<CardList *>(shown.get());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->objectName(), QStringLiteral("things"));
        list->resize(900, 600);
        list->show();
        QApplication::processEvents();

        const QList<QWidget *> cards = list->cards();
        ASSERT_EQ(cards.size(), 3);
        QStringList names;
        const int width = std::min(row.shape.maxWidth, list->viewport()->width() - 32);
        for (int i = 0; i < 3; ++i) {
            names << static_cast<QLabel *>(cards[i])->text();
            const QRect place(cards[i]->mapTo(list->widget(), QPoint()), cards[i]->size());
            EXPECT_EQ(place.top(), row.shape.top + i * (50 + row.shape.spacing)) << i;
            EXPECT_EQ(place.width(), width) << i;
            EXPECT_NEAR(place.center().x(), list->widget()->width() / 2, 1) << i;
        }
        EXPECT_EQ(names.join(QLatin1Char(' ')), QStringLiteral("أ ب ج"));
        EXPECT_EQ(list->widget()->minimumSizeHint().height(),
            row.shape.top + 3 * 50 + 2 * row.shape.spacing + row.shape.footer);

        page.reset();
        EXPECT_EQ(builder(records, [] {}), nullptr);
    }
}

// Pulling the column down from a card's text loads it again; a drag that starts on a button in a card
// stays the button's.
TEST(CardList, APullFromACardReloadsAndOneFromItsButtonDoesNot)
{
    int reloads = 0;
    CardList list([&] { ++reloads; });
    auto *card = new QWidget;
    auto *row = new QHBoxLayout(card);
    auto *text = new QLabel(QStringLiteral("بطاقة"), card);
    auto *button = new QPushButton(QStringLiteral("زر"), card);
    row->addWidget(text, 1);
    row->addWidget(button);
    list.addCard(card);
    list.resize(420, 500);
    list.show();
    QApplication::processEvents();

    // A press and, 150 pixels lower, a release, as a finger pulls.
    const auto pull = [](QWidget *from) {
        const QPointF start(from->width() / 2.0, from->height() / 2.0);
        const QPointF end = start + QPointF(0, 150);
        QMouseEvent press(
            QEvent::MouseButtonPress, start, from->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(from, &press);
        QMouseEvent release(
            QEvent::MouseButtonRelease, end, from->mapToGlobal(end), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(from, &release);
    };
    pull(button);
    QApplication::processEvents();
    EXPECT_EQ(reloads, 0);
    pull(text);
    EXPECT_TRUE(testing_support::spinUntil([&] { return reloads == 1; }, 5000));
}

namespace {

// One drag over a list that can scroll, through a tall button at the top of its page: what the pull
// ran, and whether the release went on to press the button.
struct PullCase {
    const char *name;
    PullOptions options;
    bool withSideways;
    Qt::LayoutDirection direction;
    bool scrolled;
    Qt::MouseButton button;
    QList<QPoint> moves; // from the press; the release is where the last one ends
    int reloadsAtOnce; // before the event loop runs again
    int reloads;
    QList<int> steps;
    bool pressed;
};

const PullOptions kOnRelease { .distance = 64 };
const PullOptions kOnMove { .distance = 80, .fires = PullFires::onMove };

const PullCase kPullCases[] = {
    { "a short pull on release runs nothing and the release presses", kOnRelease, false, Qt::RightToLeft, false,
        Qt::LeftButton, { { 0, 63 } }, 0, 0, {}, true },
    { "a pull on release runs once the loop turns, and its release presses nothing", kOnRelease, false, Qt::RightToLeft,
        false, Qt::LeftButton, { { 0, 30 }, { 0, 64 } }, 0, 1, {}, false },
    { "a list scrolled from its top is not pulled", kOnRelease, false, Qt::RightToLeft, true, Qt::LeftButton,
        { { 0, 200 } }, 0, 0, {}, true },
    { "a short pull on move runs nothing", kOnMove, false, Qt::RightToLeft, false, Qt::LeftButton, { { 0, 79 } }, 0, 0,
        {}, true },
    { "a pull on move runs at once, once per press, and the drag goes on", kOnMove, false, Qt::RightToLeft, false,
        Qt::LeftButton, { { 0, 79 }, { 0, 80 }, { 0, 160 } }, 1, 1, {}, true },
    { "a drag of the right button is no pull", kOnMove, false, Qt::RightToLeft, false, Qt::RightButton, { { 0, 200 } },
        0, 0, {}, false },
    { "towards the reading start it brings the next page", kOnMove, true, Qt::RightToLeft, false, Qt::LeftButton,
        { { 96, 10 } }, 0, 0, { 1 }, true },
    { "under left to right the same drag goes back", kOnMove, true, Qt::LeftToRight, false, Qt::LeftButton,
        { { 96, 10 } }, 0, 0, { -1 }, true },
    { "towards the reading end it goes back", kOnMove, true, Qt::RightToLeft, false, Qt::LeftButton, { { -120, 10 } },
        0, 0, { -1 }, true },
    { "a short drag across is no step", kOnMove, true, Qt::RightToLeft, false, Qt::LeftButton, { { 95, 0 } }, 0, 0, {},
        true },
    { "a slanted drag is neither a step nor a pull", kOnMove, true, Qt::RightToLeft, false, Qt::LeftButton,
        { { 120, 60 } }, 0, 0, {}, true },
    { "one step per press", kOnMove, true, Qt::RightToLeft, false, Qt::LeftButton, { { 100, 0 }, { 150, 0 } }, 0, 0,
        { 1 }, true },
    { "down is a pull beside the hook, and no step", kOnMove, true, Qt::RightToLeft, false, Qt::LeftButton,
        { { 0, 100 }, { 120, 100 } }, 1, 1, {}, true },
    { "a list scrolled from its top still steps", kOnMove, true, Qt::RightToLeft, true, Qt::LeftButton, { { 110, 10 } },
        0, 0, { 1 }, true },
};

void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(PullToRefresh, RunsTheReloadOrTheSidewaysStepAsEachListAsks)
{
    for (const PullCase &c : kPullCases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setLayoutDirection(c.direction);
        window.resize(400, 500);
        auto *scroll = new QScrollArea(&window);
        scroll->setGeometry(window.rect());
        scroll->setWidgetResizable(true);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *target = new QPushButton(QStringLiteral("بطاقة"), page);
        // The look's style sheet sets a button's height; this one is as tall as the drags are long.
        target->setStyleSheet(QStringLiteral("QPushButton { min-height: 400px; max-height: 400px; }"));
        column->addWidget(target);
        column->addSpacing(1600);
        scroll->setWidget(page);
        int reloads = 0;
        QList<int> steps;
        PullOptions options = c.options;
        if (c.withSideways)
            options.sideways = [&steps](int step) { steps << step; };
        new PullToRefresh(
            scroll, [&reloads] { ++reloads; }, options);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (c.scrolled)
            scroll->verticalScrollBar()->setValue(60);
        bool pressed = false;
        QObject::connect(target, &QPushButton::clicked, [&pressed] { pressed = true; });

        const QPoint from(target->width() / 2, 100);
        sendMouse(target, QEvent::MouseButtonPress, from, c.button, c.button);
        for (const QPoint &move : c.moves)
            sendMouse(target, QEvent::MouseMove, from + move, Qt::NoButton, c.button);
        sendMouse(target, QEvent::MouseButtonRelease, from + c.moves.last(), c.button, Qt::NoButton);
        EXPECT_EQ(reloads, c.reloadsAtOnce);
        QCoreApplication::processEvents();
        EXPECT_EQ(reloads, c.reloads);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(pressed, c.pressed);
    }
}
