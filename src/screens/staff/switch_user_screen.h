#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class SwitchUserRosterCard;
template<typename T> class AsyncView;

// Hands the device to another member of the company who has a switching PIN: pick a person, type the
// PIN, and from then on every operation carries that person's name. A switch that succeeds leaves
// nothing of the previous user open: the page stack starts again from a lone home dashboard.
class SwitchUserScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SwitchUserScreen(AppState &state, QWidget *parent = nullptr);
    ~SwitchUserScreen() override;

    static QString title() { return QStringLiteral("تبديل المستخدم"); }

    AsyncView<QList<QJsonObject>> *view() const { return m_view; }
    // Loads the roster again (pull to refresh, F5).
    void reload();
    // A PIN switch is running.
    bool switching() const { return m_switching; }

private:
    QWidget *buildContent(const QList<QJsonObject> &roster);
    void markSignedInUser();
    PageTask<> switchTo(QJsonObject entry);

    AppState &m_state;
    AsyncView<QList<QJsonObject>> *m_view = nullptr;
    QList<QPointer<SwitchUserRosterCard>> m_cards;
    bool m_switching = false;
};

// Asks for the PIN of `name`: the typed text, blanks around it removed, once it has 4 characters or
// more; none when cancelled.
QCoro::Task<std::optional<QString>> showPinDialog(QWidget *context, QString name);
