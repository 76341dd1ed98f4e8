/*
 * Translates Qt's application state changes into the program's own lifecycle signal, one state to
 * one state.
 */
#include "state/app_lifecycle.h"

#include <QGuiApplication>

GuiAppLifecycle::GuiAppLifecycle(QObject *parent) : AppLifecycle(parent)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // The cast gives null when no application exists or it has no GUI, so create this object after
    // the QGuiApplication; nothing connects later. The current state is not emitted on
    // construction, only changes.
    if (!application)
        return;
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            emit stateChanged(AppLifecycleState::resumed);
            break;
        case Qt::ApplicationInactive:
            emit stateChanged(AppLifecycleState::inactive);
            break;
        case Qt::ApplicationHidden:
            emit stateChanged(AppLifecycleState::hidden);
            break;
        case Qt::ApplicationSuspended:
            emit stateChanged(AppLifecycleState::paused);
            break;
        }
    });
}
