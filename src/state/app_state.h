#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class ApiClient;
class AppDatabase;

// What code outside a page may ask of the root page stack. The window's navigator implements it;
// core code reaches it through rootNavigatorKey() and does nothing while there is none.
class NavigatorInterface
{
public:
    virtual ~NavigatorInterface() = default;
    // Closes every overlay and page and starts again from a fresh root screen.
    virtual void resetToRoot() = 0;
    // Closes open dialogs and sheets (a section change does this first).
    virtual void closeAllOverlays() = 0;
    // One message in the window's bar at the bottom; messages queue.
    virtual void showSnackBar(const QString &text) = 0;
};

// The one process-wide key of the root page stack.
class RootNavigatorKey
{
public:
    NavigatorInterface *currentState() const { return m_current; }
    void attach(NavigatorInterface *navigator) { m_current = navigator; }
    void detach(NavigatorInterface *navigator)
    {
        if (m_current == navigator)
            m_current = nullptr;
    }

private:
    NavigatorInterface *m_current = nullptr;
};

RootNavigatorKey &rootNavigatorKey();

// The one application state: session, user, online and sync flags, device settings. Created once
// at start-up, lives as long as the process, read by every screen. `changed` is its change
// notification.
class AppState : public QObject
{
    Q_OBJECT

public:
    AppState(ApiClient &api, AppDatabase &db, QObject *parent = nullptr);
    ~AppState() override;

    ApiClient &api() const { return m_api; }
    AppDatabase &db() const { return m_db; }

    bool restoring() const { return m_restoring; }
    bool isAuthenticated() const;

    // Signs in; any failure is thrown to the caller.
    QCoro::Task<bool> login(QString phone, QString password, bool remember);
    // Restores a remembered session; started once by main and not awaited.
    QCoro::Task<> restoreSession();
    QCoro::Task<> logout();

signals:
    void changed();

protected:
    void notifyListeners() { emit changed(); }

private:
    ApiClient &m_api;
    AppDatabase &m_db;
    bool m_restoring = true;
};
