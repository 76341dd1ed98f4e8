#pragma once

#include "widgets/scanner/barcode_scanner.h"

#include <QFrame>

class QLabel;
class QTimer;

// The answer to a code that a keyboard scanner typed, shown as the camera scanner shows its own: a
// green box with a tick when the item was added, a red one with the reason otherwise, over the top of
// `host` for a second and a half. It floats over the host without taking a place in its layout, so
// nothing under it moves, and lets clicks through to the tiles or rows it covers.
class ScanBanner final : public QFrame
{
public:
    explicit ScanBanner(QWidget *host);

    void showFeedback(const ScanFeedback &feedback);
    // The last answer shown (it stays after the box has gone).
    QString text() const;
    bool ok() const { return m_ok; }
    // Its fill for the answer shown.
    QColor colour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QLabel *m_icon;
    QLabel *m_text;
    QTimer *m_timer;
    bool m_ok = true;
};
