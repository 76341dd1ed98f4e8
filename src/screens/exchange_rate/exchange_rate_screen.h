#pragma once

#include "services/exchange_rate_form.h"
#include "widgets/parts/loaded_section_page.h"

class AppState;
namespace parts {
template<typename T> class CardRefresh;
} // namespace parts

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
    // The proposals waiting, under their heading; nothing while none waits.
    QWidgetList pendingPart(const QList<QJsonObject> &pending);

    // The rate, the proposals and the history shown again in place after a write, and the cards.
    parts::CardRefresh<exchange_rate::ExchangeData> *m_cards = nullptr;
};
