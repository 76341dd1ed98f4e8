#pragma once

#include "utils/country_codes.h"

#include <QWidget>

namespace kit {

// A country's flag at a height: Syria's is drawn (three bands and three red stars), the others are the
// flag emoji. Where no installed typeface draws flag emoji, the two-letter code stands in a small tag.
class CountryFlag : public QWidget
{
    Q_OBJECT

public:
    CountryFlag(const Country &country, qreal size, QWidget *parent = nullptr);

    void setCountry(const Country &country);
    const Country &country() const { return m_country; }

    // Draws the flag of `country` with its top-left corner at `origin`; returns the width used.
    static qreal paint(QPainter &painter, const Country &country, QPointF origin, qreal size);
    static qreal widthFor(const Country &country, qreal size);
    static void paintSyrian(QPainter &painter, const QRectF &box);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Country m_country;
    qreal m_size;
};

} // namespace kit
