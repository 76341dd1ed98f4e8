#include "widgets/ux/date_picker.h"

#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"

#include <QBoxLayout>
#include <QCalendarWidget>

namespace {

class DatePickerDialog final : public QWidget
{
public:
    DatePickerDialog(QDate first, QDate last, QDate start)
    {
        setObjectName(QStringLiteral("datePicker"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("calendar"));
        m_calendar->setDateRange(first, last);
        m_calendar->setSelectedDate(start);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        m_calendar->setMinimumHeight(260);
        column->addWidget(m_calendar);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new UxButton(
            QStringLiteral("إلغاء"), [this] { RootNavigator::close(this); }, UxButtonVariant::ghost, UxButtonSize::md,
            UxIcon::None, false, false, this);
        cancel->setObjectName(QStringLiteral("cancel"));
        auto *ok = new UxButton(
            QStringLiteral("اختيار"), [this] { RootNavigator::close(this, m_calendar->selectedDate()); },
            UxButtonVariant::cta, UxButtonSize::md, UxIcon::Check, false, false, this);
        ok->setObjectName(QStringLiteral("choose"));
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        column->addLayout(buttons);
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) { RootNavigator::close(this, day); });
    }

private:
    QCalendarWidget *m_calendar;
};

} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate start, QDate first, QDate last)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator || !first.isValid() || !last.isValid() || last < first)
        co_return std::nullopt;
    if (!start.isValid())
        start = last;
    start = std::clamp(start, first, last);
    auto route = navigator->showDialog(new DatePickerDialog(first, last, start), OverlayOptions { true, 380 });
    auto picked = awaitRoute<QDate>(route);
    std::optional<QDate> day = co_await std::move(picked);
    if (day && !day->isValid())
        day.reset();
    co_return day;
}
