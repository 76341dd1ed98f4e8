#pragma once

// The network connectivity the application state watches, behind a small interface: the real one
// over QNetworkInformation, and a fake that tests drive.

#include <QList>
#include <QObject>

// The kinds of connection an event reports; `none` means no connection.
enum class ConnectionKind {
    none,
    wifi,
    ethernet,
    mobile,
    other,
};

class ConnectivityMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Begins watching. A monitor whose source is costly to open waits for this, so the program can
    // open it once its first page is on the screen.
    virtual void start() { }

signals:
    // The current connection kinds; an empty list says nothing about being offline.
    void changed(const QList<ConnectionKind> &kinds);
};

// QNetworkInformation's default backend, or its "glib" one, loaded by start(). With neither loaded
// no event ever comes and the state stays online.
class NetworkInformationMonitor final : public ConnectivityMonitor
{
    Q_OBJECT

public:
    using ConnectivityMonitor::ConnectivityMonitor;
    void start() override;

private:
    void report();

    bool m_started = false;
};

class FakeConnectivity final : public ConnectivityMonitor
{
    Q_OBJECT

public:
    using ConnectivityMonitor::ConnectivityMonitor;
    void emitKinds(const QList<ConnectionKind> &kinds) { emit changed(kinds); }
    void goOffline() { emitKinds({ ConnectionKind::none }); }
    void goOnline() { emitKinds({ ConnectionKind::wifi }); }
};
