#pragma once

#include "services/exchange_rate_form.h"

#include <QWidget>

class AppState;
template<typename T> class AsyncView;

// The company's US-dollar rate: the rate in force, the currency settings, a typed or market rate to
// submit, the proposals waiting for approval and the history. Everything here is server state; the
// point of sale's stored rate follows at the next catalog pull.
class ExchangeRateScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ExchangeRateScreen(AppState &state, QWidget *parent = nullptr);
    ~ExchangeRateScreen() override;

    static QString title() { return QStringLiteral("سعر الصرف والعملة"); }

    AsyncView<exchange_rate::ExchangeData> *view() const { return m_view; }
    int reloadCounter() const { return m_reloadCounter; }
    // Loads the whole page again under a new key: pull to refresh, and after every write.
    void refresh();

private:
    QWidget *buildContent(const exchange_rate::ExchangeData &data);

    AppState &m_state;
    AsyncView<exchange_rate::ExchangeData> *m_view = nullptr;
    int m_reloadCounter = 0;
};
