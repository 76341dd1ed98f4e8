#pragma once

// Elided lines of text that pages of several areas share.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace kit {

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
