#pragma once

#include "screens/exchange_rate/rate_parts.h"
#include "services/exchange_rate_form.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

class AppState;
class QAbstractButton;
class QLabel;
class QLineEdit;

namespace kit {
class UxButton;
class UxSegments;
} // namespace kit

// The company's four currency settings, saved together in one request, and this device's daily
// market-rate reminder, which is written the moment it is switched and is never part of the save.
class CurrencySettingsCard : public QWidget
{
    Q_OBJECT

public:
    CurrencySettingsCard(
        AppState &state, const QJsonObject &company, exchange_rate::Reload onSaved, QWidget *parent = nullptr);

    // Shows the four settings `company` holds through fields(): in place of what was chosen and typed,
    // or, filled from news, only where nothing was changed.
    void fill(const QJsonObject &company);
    parts::CardFields &fields() { return m_fields; }
    // What the card holds now.
    exchange_rate::CurrencySettings settings() const;
    bool saving() const { return m_saving; }

    PageTask<> save();

private:
    void sync();
    // The default currency chosen, or none shown for one the card does not offer.
    void showCurrency(const QString &currency);
    void setRoundingError(const QString &message);

    AppState &m_state;
    exchange_rate::Reload m_onSaved;
    QString m_defaultCurrency;
    bool m_saving = false;
    QAbstractButton *m_dollarSwitch;
    QWidget *m_dollarOptions;
    kit::UxSegments *m_currency;
    QLineEdit *m_rounding;
    QLabel *m_roundingError;
    QAbstractButton *m_autoSwitch;
    QAbstractButton *m_reminderSwitch;
    kit::UxButton *m_save;
    parts::CardFields m_fields;
};
