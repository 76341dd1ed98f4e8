#pragma once

// Coloured and elided lines of text that pages of several areas share.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace kit {

// Plain text in a fixed colour (one of the look's accent colours, the same in both looks).
QLabel *colouredLabel(const QString &text, QColor colour, int pixelSize, int weight, QWidget *parent = nullptr);

// One line of plain text, cut with an ellipsis at its end when it is wider than the label.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, int pixelSize, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString m_full;
};

} // namespace kit
