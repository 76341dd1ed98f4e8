#pragma once

#include "utils/country_codes.h"
#include "widgets/page_task.h"

#include <QAbstractButton>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace kit {

class UxInk;

// The dial-code button in front of a phone field: the chosen country's flag and dial code. A click opens
// the country sheet; a country picked there (the same one included) is shown and reported to
// `onChanged`; a dismissed sheet changes nothing. The field holds no number and checks nothing.
class CountryCodeField : public QAbstractButton
{
    Q_OBJECT

public:
    CountryCodeField(const Country &country, std::function<void(const Country &)> onChanged, QWidget *parent = nullptr);

    const Country &country() const { return m_country; }
    void setCountry(const Country &country);
    void setOnChanged(std::function<void(const Country &)> onChanged) { m_onChanged = std::move(onChanged); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void open();
    PageTask<> pick();

    Country m_country;
    std::function<void(const Country &)> m_onChanged;
    UxInk *m_ink;
};

// Opens the searchable country sheet over the window of `context`; gives the country tapped, or none
// when the sheet is dismissed.
QCoro::Task<std::optional<Country>> pickCountry(QWidget *context, Country current);

// The countries whose Arabic name or dial code contains the trimmed `query`, in table order (all of
// them for an empty query).
QList<Country> filterCountries(const QString &query);

} // namespace kit
