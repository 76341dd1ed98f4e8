#pragma once

// The root page stack as code outside the pages sees it (a sign-out, a section change, a message),
// without the widgets: the window's navigator implements it.

#include <QString>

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
