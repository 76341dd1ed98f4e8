#pragma once

// The application's lifecycle as the application state observes it, behind a small interface: the
// real one over QGuiApplication::applicationStateChanged, and a fake that tests drive.

#include <QObject>

enum class AppLifecycleState {
    resumed, // in the foreground and active
    inactive, // shown but not active
    hidden,
    paused,
};

class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void stateChanged(AppLifecycleState state);
};

// Follows QGuiApplication's state; does nothing without a QGuiApplication.
class GuiAppLifecycle final : public AppLifecycle
{
    Q_OBJECT

public:
    explicit GuiAppLifecycle(QObject *parent = nullptr);
};

class FakeLifecycle final : public AppLifecycle
{
    Q_OBJECT

public:
    using AppLifecycle::AppLifecycle;
    void emitState(AppLifecycleState state) { emit stateChanged(state); }
};
