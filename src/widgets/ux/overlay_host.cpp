/*
 * Finds a widget's overlay host by walking up its parents, falling back on the attached one, and
 * closes overlays through it.
 */
#include "widgets/ux/overlay_host.h"

#include <QWidget>

namespace kit {

namespace {

OverlayHost *g_attached = nullptr;

} // namespace

OverlayHost *OverlayHost::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *host = dynamic_cast<OverlayHost *>(const_cast<QWidget *>(w)))
            return host;
    }
    return g_attached;
}

bool OverlayHost::close(QWidget *widget, const QVariant &result)
{
    OverlayHost *host = of(widget);
    return host && host->closeRouteOf(widget, result);
}

void OverlayHost::attach(OverlayHost *host)
{
    g_attached = host;
}

void OverlayHost::detach(OverlayHost *host)
{
    // A host that detaches after another has attached must not clear the newer one.
    if (g_attached == host)
        g_attached = nullptr;
}

} // namespace kit
