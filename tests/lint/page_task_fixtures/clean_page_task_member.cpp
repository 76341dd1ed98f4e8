// Clean: a PageTask reads its page and its members after its awaits.
#include "screens/catalog/units_screen.h"

PageTask<> UnitsScreen::addOrEdit(std::optional<QJsonObject> unit)
{
    auto asking = askUnit(this, unit);
    const std::optional<QJsonObject> body = co_await std::move(asking);
    if (!body)
        co_return;
    m_busy = true;
    auto saving = units::save(m_state.api(), unit, *body);
    const IntentOutcome outcome = co_await std::move(saving);
    m_busy = false;
    if (outcome.failure)
        showBar(this, outcome.failureSaid());
    for (const auto &row : m_rows)
        row->refresh();
    emit writeEnded();
}

PageTask<> UnitsScreen::load()
{
    // What the operand of a co_await reads, it reads before the suspension.
    const QList<QJsonObject> units = co_await m_loader->units(m_filter);
    m_list->setRows(units);
}

auto UnitsScreen::remove(QString id) -> PageTask<>
{
    auto removing = m_state.api().deleteUnit(id);
    co_await std::move(removing);
    reload();
}
