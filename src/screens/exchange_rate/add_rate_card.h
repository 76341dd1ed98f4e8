#pragma once

#include "screens/exchange_rate/rate_parts.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QWidget>

class AppState;
class QLineEdit;

namespace kit {
class UxButton;
} // namespace kit

// The card that submits a typed rate, or fills its fields from the day's market quote first. What the
// server makes of a submitted rate (in force at once, or a proposal waiting for approval) shows once the
// page has read it again.
class AddRateCard : public QWidget
{
    Q_OBJECT

public:
    AddRateCard(AppState &state, exchange_rate::Reload reload, QWidget *parent = nullptr);

    bool saving() const { return m_saving; }
    bool fetching() const { return m_fetching; }
    // Empties both fields: the card holds nothing the server keeps. Through fields(), so that filled
    // from news it keeps a rate being typed.
    void clearFields();
    parts::CardFields &fields() { return m_fields; }

    PageTask<> save();
    PageTask<> fetchFromMarket();

private:
    void sync();

    AppState &m_state;
    exchange_rate::Reload m_reload;
    QLineEdit *m_sell;
    QLineEdit *m_buy;
    kit::UxButton *m_market;
    kit::UxButton *m_save;
    bool m_saving = false;
    bool m_fetching = false;
    parts::CardFields m_fields;
};
