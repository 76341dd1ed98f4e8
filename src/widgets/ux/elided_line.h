#pragma once

// A muted line of text that elides.

#include <QLabel>

namespace kit {

// One line of plain text in the muted colour, cut with an ellipsis where it does not fit, starting at
// the reading start whatever the text's own direction.
class ElidedLine : public QLabel
{
    Q_OBJECT

public:
    ElidedLine(const QString &text, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_full;
};

} // namespace kit
