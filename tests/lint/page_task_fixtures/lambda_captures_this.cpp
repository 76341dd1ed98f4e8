// A coroutine lambda that captures the page.
#include "screens/staff/shifts_screen.h"

ShiftsScreen::ShiftsScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    m_view = new AsyncView<QList<QJsonObject>>(this);
    m_view->setLoad([this]() -> QCoro::Task<QList<QJsonObject>> { // expect: a coroutine lambda captures this
        auto reading = m_state.api().shifts();
        QList<QJsonObject> shifts = co_await std::move(reading);
        m_count->setText(QString::number(shifts.size()));
        co_return shifts;
    });
}
