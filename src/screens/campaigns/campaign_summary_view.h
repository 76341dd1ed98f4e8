#pragma once

#include "services/campaigns.h"

#include <QJsonObject>
#include <QWidget>

class QLabel;

// The summary of a campaign run: four totals over one card per customer with each channel's mark.
// The cards are painted, not made of widgets, so a run over thousands of customers shows at once.
class SummaryView : public QWidget
{
    Q_OBJECT

public:
    explicit SummaryView(const QJsonObject &data, QWidget *parent = nullptr);
    const campaigns::Summary &summary() const { return m_summary; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    campaigns::Summary m_summary;
    QLabel *m_targeted = nullptr;
};
