#include "widgets/ux/date_picker.h"

#include "widgets/ux/ux_list_rows.h"

#include "widgets/ux/overlay_host.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QSpinBox>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>

namespace kit {

namespace {

// A month in Syria's Arabic: Arabic month and day names, the week from Saturday with Friday and
// Saturday as the weekend, Western digits as everywhere in the program, and month arrows that point
// the way the month turns (under right to left the earlier month lies to the right).
class ShopCalendar final : public QCalendarWidget
{
public:
    explicit ShopCalendar(QWidget *parent) : QCalendarWidget(parent)
    {
        const QLocale syria(QLocale::Arabic, QLocale::Syria);
        setLocale(syria);
        setFirstDayOfWeek(syria.firstDayOfWeek());
        // Typing digits would open an editor that writes them in the locale's own digits.
        setDateEditEnabled(false);
        // The grid writes its day numbers and the names over the columns in its own locale: an Arabic
        // locale whose digits are Western (Tunisia's) keeps the names Syria's and the numbers ours. The
        // year is a number box of its own.
        const QLocale westernDigits(QLocale::Arabic, QLocale::Tunisia);
        if (auto *grid = findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"))) {
            grid->setLocale(westernDigits);
            // The chosen day is only tinted: the keys' day gets the kit's ring too.
            uxRingCurrentRow(grid, false);
        }
        if (auto *year = findChild<QSpinBox *>(QStringLiteral("qt_calendar_yearedit")))
            year->setLocale(westernDigits);
        // Small enough that "الأربعاء" fits its column in a phone-wide window.
        QTextCharFormat header = headerTextFormat();
        header.setFont(uxFont(11, QFont::DemiBold), QTextCharFormat::FontPropertiesSpecifiedOnly);
        setHeaderTextFormat(header);
        QTextCharFormat weekend;
        weekend.setForeground(QColor::fromRgba(UxColors::red));
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const auto dayOfWeek = Qt::DayOfWeek(day);
            setWeekdayTextFormat(dayOfWeek, syria.weekdays().contains(dayOfWeek) ? QTextCharFormat() : weekend);
        }
        // The year button copies the year box's text when the page is laid out.
        const QDate shown(yearShown(), monthShown(), 1);
        setCurrentPage(shown.addMonths(1).year(), shown.addMonths(1).month());
        setCurrentPage(shown.year(), shown.month());
        placeArrows();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QCalendarWidget::changeEvent(event);
        // The widget puts the style's own arrows back on these.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutDirectionChange
            || event->type() == QEvent::PaletteChange)
            placeArrows();
    }

private:
    void placeArrows()
    {
        auto *previous = findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth"));
        auto *next = findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth"));
        if (!previous || !next)
            return;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QColor ink = previous->palette().color(QPalette::ButtonText);
        previous->setIcon(uxIcon(rtl ? UxIcon::ChevronRight : UxIcon::ChevronLeft, ink, 20));
        next->setIcon(uxIcon(rtl ? UxIcon::ChevronLeft : UxIcon::ChevronRight, ink, 20));
        previous->setAccessibleName(QStringLiteral("الشهر السابق"));
        next->setAccessibleName(QStringLiteral("الشهر التالي"));
    }
};

class DatePickerDialog final : public QWidget
{
public:
    DatePickerDialog(QDate first, QDate last, QDate start)
    {
        setObjectName(QStringLiteral("datePicker"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        m_calendar = new ShopCalendar(this);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setDateRange(first, last);
        m_calendar->setSelectedDate(start);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        m_calendar->setMinimumHeight(260);
        column->addWidget(m_calendar);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new UxButton(
            QStringLiteral("إلغاء"), [this] { OverlayHost::close(this); }, UxButtonVariant::ghost, UxButtonSize::md,
            UxIcon::None, false, false, this);
        cancel->setObjectName(QStringLiteral("cancel"));
        auto *ok = new UxButton(
            QStringLiteral("اختيار"), [this] { OverlayHost::close(this, m_calendar->selectedDate()); },
            UxButtonVariant::cta, UxButtonSize::md, UxIcon::Check, false, false, this);
        ok->setObjectName(QStringLiteral("choose"));
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addLayout(buttons);
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) { OverlayHost::close(this, day); });
    }

private:
    QCalendarWidget *m_calendar;
};

} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate start, QDate first, QDate last)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host || !first.isValid() || !last.isValid() || last < first)
        co_return std::nullopt;
    if (!start.isValid())
        start = last;
    start = std::clamp(start, first, last);
    auto route = host->showDialog(new DatePickerDialog(first, last, start), OverlayOptions { true, 380 });
    auto picked = awaitRoute<QDate>(route);
    std::optional<QDate> day = co_await std::move(picked);
    if (day && !day->isValid())
        day.reset();
    co_return day;
}

} // namespace kit
