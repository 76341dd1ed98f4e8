#pragma once

#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_icons.h"

#include <QWidget>

#include <optional>

namespace kit {

// A tile with one key figure: the icon in a tinted square, an optional change against the previous
// period at the other end (green when good, red when bad), the label on at most two lines, and the
// figure with its unit on one line, scaled down (never up) to fit. Nothing reacts to a tap.
class KpiCard : public QWidget
{
    Q_OBJECT

public:
    struct Colors {
        QColor cardFill;
        QColor tileFill;
        QColor icon;
    };

    KpiCard(const QString &label, const QString &value, std::optional<QString> unit, std::optional<QString> delta,
        bool deltaUp, UxIcon icon, UxTone tone, bool compact, QWidget *parent = nullptr);

    void setValue(const QString &value, std::optional<QString> unit);
    void setDelta(std::optional<QString> delta, bool deltaUp);
    QString value() const { return m_value; }

    static Colors palette(UxTone tone, bool dark);
    // The figure's type size after scaling it to the width it has now.
    qreal figureTypeSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Measures {
        int padding;
        int tile;
        int iconSize;
        int gapUnderTop;
        int figureSize;
    };
    Measures measures() const;
    int labelLineHeight() const;
    qreal figureWidthAt(qreal typeSize) const;

    QString m_label;
    QString m_value;
    std::optional<QString> m_unit;
    std::optional<QString> m_delta;
    bool m_deltaUp;
    UxIcon m_icon;
    UxTone m_tone;
    bool m_compact;
};

} // namespace kit
