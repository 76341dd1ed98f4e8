#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class AsyncViewBase;
class FrameAction;
class LocationReporter;
class LocationSource;
class OnlineStatusBar;

// The signed-in driver's own tasks: the online state, three counters over all of their deliveries,
// and a card per task (the active ones, or all of them) with the driver's status actions, which go
// through the outbox. While the page is open the device's position is reported at once and then
// every 180 seconds.
class DriverTasksScreen : public QWidget
{
    Q_OBJECT

public:
    // `location` is the device's location source (not owned; it must outlive the page); none makes
    // the page use the platform's own.
    explicit DriverTasksScreen(AppState &state, LocationSource *location = nullptr, QWidget *parent = nullptr);
    ~DriverTasksScreen() override;

    static QString title() { return QStringLiteral("مهامي"); }

    bool showAll() const { return m_showAll; }
    bool busy() const { return m_busy; }
    int reloadKey() const { return m_reloadKey; }
    AsyncViewBase *summaryView() const;
    AsyncViewBase *listView() const;
    const LocationReporter &locationReporter() const { return *m_reporter; }
    OnlineStatusBar *statusBar() const { return m_statusBar; }

    void toggleShowAll();
    // A status change of one task, as its card's buttons run it.
    PageTask<> act(QString deliveryId, QString status, std::optional<QString> reason = std::nullopt);
    PageTask<> fail(QString deliveryId);

signals:
    void actionEnded();

private:
    void reloadAll();
    void setBusy(bool busy);
    void snack(const QString &text);
    QWidget *buildList(const QList<QJsonObject> &tasks);

    AppState &m_state;
    bool m_showAll = false;
    int m_reloadKey = 0;
    bool m_busy = false;
    std::unique_ptr<LocationSource> m_ownLocation;
    std::unique_ptr<LocationReporter> m_reporter;
    FrameAction *m_toggle;
    OnlineStatusBar *m_statusBar;
    AsyncViewBase *m_summary;
    AsyncViewBase *m_list;
    QList<QPointer<QWidget>> m_taskCards;
};
