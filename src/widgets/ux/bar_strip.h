#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

namespace kit {

// A row of bars of equal width, bottoms aligned, painted in one widget: each bar stands at its
// fraction (0..1) of the space above its label. The first entry stands at the start of the reading
// direction (the right in right to left). Labels are optional; without them the bars take the height.
class BarStrip : public QWidget
{
    Q_OBJECT

public:
    BarStrip(QList<double> fractions, QStringList labels, int height, QWidget *parent = nullptr);

    const QList<double> &fractions() const { return m_fractions; }
    const QStringList &labels() const { return m_labels; }
    bool hasLabels() const { return !m_labels.isEmpty(); }
    // Where bar `index` is drawn at the present size.
    QRectF barRect(int index) const;
    // The height the bars share (above the labels).
    qreal barSpace() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF slot(int index) const;

    QList<double> m_fractions;
    QStringList m_labels;
};

} // namespace kit
