#pragma once

#include "services/expiry_types.h"
#include "widgets/ux/ux_badge.h"

#include <QWidget>

class AppState;

namespace kit {
class UxInk;
} // namespace kit

// One coloured line over the home page while products of the local stock are expiring or have
// expired: red when any has expired, else amber. It follows the application state's expiry summary
// and takes no space while alerts are off or nothing is due. A tap (click, Space, Enter) emits
// opened(); the page that holds it shows the expiring products.
class ExpiryAlertBar : public QWidget
{
    Q_OBJECT

public:
    explicit ExpiryAlertBar(AppState &state, QWidget *parent = nullptr);

    // The bar's text for a summary; empty when the bar takes no space.
    static QString textFor(const ExpirySummary &summary);
    // danger when any product has expired, else warning.
    static kit::UxTone toneFor(const ExpirySummary &summary);

    QString text() const { return m_text; }
    kit::UxTone tone() const { return m_tone; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void opened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    QString m_text;
    kit::UxTone m_tone = kit::UxTone::warning;
    kit::UxInk *m_ink;
    bool m_pressed = false;
};
