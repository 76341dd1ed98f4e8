#pragma once

#include "widgets/page_task.h"
#include "widgets/parts/loaded_section_page.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class WorkShiftStatusCard;
class Timer;

// The signed-in user's work shift: whether it is open, since when and for how long, its start and end
// with an optional note, and the user's finished shifts. Open or closed follows the application
// state (the drawer's switch and the shift prompt act on it too), never the loaded list.
class WorkShiftScreen : public parts::LoadedSectionPage<QList<QJsonObject>>
{
    Q_OBJECT

public:
    explicit WorkShiftScreen(AppState &state, QWidget *parent = nullptr);
    ~WorkShiftScreen() override;

    static QString title() { return QStringLiteral("دوامي"); }

    // A start or an end is running.
    bool busy() const { return m_busy; }
    // Pull to refresh (and F5): the open shift from the server first, then the list.
    PageTask<> reloadAll();

private:
    // An action's outcome: a message for the bar, or none.
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;
    // A start or an end of the shift with the note typed for it.
    using Change = QCoro::Task<std::optional<QString>> (*)(AppState *state, std::optional<QString> note);

    QWidget *buildContent(const QList<QJsonObject> &shifts) override;
    void followState();
    void tick();
    void setBusy(bool busy);
    PageTask<> start();
    PageTask<> end();
    // Asks for the note under `title`, then runs `change` with it.
    PageTask<> askAndRun(QString title, Change change);
    PageTask<> run(Action action);

    QPointer<WorkShiftStatusCard> m_card;
    bool m_busy = false;
    std::unique_ptr<Timer> m_minuteTimer;
};
