#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace kit {

// A circular progress spinner: an arc turning once a second.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(
        int diameter = 26, qreal stroke = 2.5, QColor colour = QColor(0xFFC9A24B), QWidget *parent = nullptr);
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal m_stroke;
    QColor m_colour;
    int m_angle = 0;
    QVariantAnimation *m_animation;
};

} // namespace kit
