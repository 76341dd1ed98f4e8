#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QWidget>

class AppState;
class AsyncViewBase;

// The operator's ads: every ad of the service with its status, targeting, period and counters, and
// publish, pause, statistics, edit and delete on each, plus a new ad.
class PlatformAdsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformAdsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("إعلانات المشتركين"); }

    AsyncViewBase *view() const { return m_view; }

    // A card's publish or pause, and its delete after a question, as its buttons run them.
    PageTask<> publish(QJsonObject ad, bool pause);
    PageTask<> remove(QJsonObject ad);

signals:
    // An operation of a card has ended (its bar is shown, its records shown again).
    void actionEnded();

private:
    PageTask<> openForm(std::optional<QJsonObject> ad);
    PageTask<> openStats(QJsonObject ad);

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
};

// The period of an ad from its start and end times: "دائم" when neither reads as a time.
QString adPeriodText(const QJsonValue &startsAt, const QJsonValue &endsAt);
