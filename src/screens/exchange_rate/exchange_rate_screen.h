#pragma once

#include "services/exchange_rate_form.h"
#include "widgets/parts/loaded_section_page.h"

class AppState;

// The company's US-dollar rate: the rate in force, the currency settings, a typed or market rate to
// submit, the proposals waiting for approval and the history. Everything here is server state; the
// point of sale's stored rate follows at the next catalog pull.
class ExchangeRateScreen : public parts::LoadedSectionPage<exchange_rate::ExchangeData>
{
    Q_OBJECT

public:
    explicit ExchangeRateScreen(AppState &state, QWidget *parent = nullptr);
    ~ExchangeRateScreen() override;

    static QString title() { return QStringLiteral("سعر الصرف والعملة"); }

private:
    QWidget *buildContent(const exchange_rate::ExchangeData &data) override;
};
