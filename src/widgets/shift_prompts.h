#pragma once

#include "utils/clock.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class AppState;
class QAbstractButton;
class QLabel;
class QStackedLayout;
class ShiftSwitchButton;

// 45 → "45 د", 120 → "2 س", 135 → "2 س 15 د"; none → "—".
QString formatShiftDuration(std::optional<qint64> minutes);

// Whole minutes since the open shift started; none when no start time is known.
std::optional<qint64> elapsedShiftMinutes(const AppState &state, const Clock &clock = Clock::system());

// Asks before ending the shift; true only when the user confirmed.
QCoro::Task<bool> confirmEndWorkShift(QWidget *context, std::optional<qint64> minutes);

// The sign-out with its question: with a shift open it offers to end it first. Completes when the
// user has cancelled or when the sign-out has finished.
QCoro::Task<> logoutWithShiftPrompt(QWidget *context, const Clock &clock = Clock::system());

// Placed once around the page stack: when the state asks for the shift prompt, asks the user (once
// per request) whether to start a shift now, through the root page stack's dialogs.
class WorkShiftPromptGate : public QWidget
{
    Q_OBJECT

public:
    WorkShiftPromptGate(AppState &state, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // A prompt is scheduled or its dialog is open.
    bool isShowing() const { return m_showing; }

private:
    void follow();
    PageTask<> showPrompt();

    AppState &m_state;
    QWidget *m_child;
    bool m_showing = false;
};

// The work-shift row: a switch that is on while a shift is open, usable only online and while no
// start or end runs.
class WorkShiftSwitch : public QWidget
{
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(bool on)>;

    explicit WorkShiftSwitch(QWidget *parent = nullptr);

    void setValues(bool open, bool online, bool busy, std::optional<qint64> elapsedMinutes);
    void setOnChanged(ChangeHandler handler) { m_onChanged = std::move(handler); }

    bool isOpen() const { return m_open; }
    bool isBusy() const { return m_busy; }
    // The switch reacts to taps.
    bool isSwitchEnabled() const;
    QString titleText() const;
    QString subtitleText() const;
    QAbstractButton *switchButton() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    bool m_open = false;
    bool m_online = true;
    bool m_busy = false;
    std::optional<qint64> m_elapsed;
    ChangeHandler m_onChanged;
    QStackedLayout *m_leading;
    QLabel *m_clock;
    QLabel *m_title;
    QLabel *m_subtitle;
    ShiftSwitchButton *m_switch;
};

// The drawer's shift switch: starts and ends the signed-in user's shift.
class WorkShiftToggle : public QWidget
{
    Q_OBJECT

public:
    explicit WorkShiftToggle(AppState &state, QWidget *parent = nullptr, const Clock &clock = Clock::system());

    WorkShiftSwitch *shiftSwitch() const { return m_switch; }
    bool isBusy() const { return m_busy; }

private:
    void follow();
    PageTask<> toggle(bool on);

    AppState &m_state;
    const Clock &m_clock;
    WorkShiftSwitch *m_switch;
    bool m_busy = false;
};
