#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class WorkShiftStatusCard;
class Timer;
template<typename T> class AsyncView;

// The signed-in user's work shift: whether it is open, since when and for how long, its start and end
// with an optional note, and the user's finished shifts. Open or closed follows the application
// state (the drawer's switch and the shift prompt act on it too), never the loaded list.
class WorkShiftScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WorkShiftScreen(AppState &state, QWidget *parent = nullptr);
    ~WorkShiftScreen() override;

    static QString title() { return QStringLiteral("دوامي"); }

    AsyncView<QList<QJsonObject>> *view() const { return m_view; }
    int reloadCounter() const { return m_reloadCounter; }
    // A start or an end is running.
    bool busy() const { return m_busy; }
    // Pull to refresh (and F5): the open shift from the server first, then the list.
    QCoro::Task<> refresh();

private:
    // An action's outcome: a message for the bar, or none.
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;

    QWidget *buildContent(const QList<QJsonObject> &shifts);
    void reloadList();
    void followState();
    void tick();
    void setBusy(bool busy);
    QCoro::Task<> start();
    QCoro::Task<> end();
    QCoro::Task<> run(Action action);

    AppState &m_state;
    AsyncView<QList<QJsonObject>> *m_view = nullptr;
    QPointer<WorkShiftStatusCard> m_card;
    int m_reloadCounter = 0;
    bool m_busy = false;
    std::unique_ptr<Timer> m_minuteTimer;
};
