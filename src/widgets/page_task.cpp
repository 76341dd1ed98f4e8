#include "widgets/page_task.h"

#include "widgets/navigator.h"

bool routeStands(const QWidget *widget)
{
    if (!widget)
        return false;
    // A navigator is in no route of its own: it stands with the route that holds it, or, a window's,
    // as long as it lives.
    const RootNavigator *navigator = nullptr;
    for (const QWidget *w = widget->parentWidget(); w && !navigator; w = w->parentWidget())
        navigator = qobject_cast<const RootNavigator *>(w);
    if (!navigator)
        return true;
    // A closed page or overlay is taken off the stack at once and deleted later: until then it still
    // sits inside the navigator, held by no route.
    for (const QWidget *w = widget; w && w != navigator; w = w->parentWidget()) {
        if (navigator->holdsRoute(w))
            return true;
    }
    return false;
}

QObject *pageOwning(const QWidget *widget)
{
    if (!widget || qobject_cast<const RootNavigator *>(widget))
        return nullptr;
    const RootNavigator *navigator = nullptr;
    for (const QWidget *w = widget->parentWidget(); w && !navigator; w = w->parentWidget())
        navigator = qobject_cast<const RootNavigator *>(w);
    if (navigator) {
        for (const QWidget *w = widget; w && w != navigator; w = w->parentWidget()) {
            if (navigator->holdsRoute(w))
                return const_cast<QWidget *>(w);
        }
        // A closed page on its way out: it owns nothing more.
        return nullptr;
    }
    QWidget *window = widget->window();
    if (window->findChild<RootNavigator *>())
        return nullptr;
    return window;
}
