/*
 * Lets an outside address through only if it is an http or https URL with a host, then passes it
 * to the opener in use. That opener is a process-wide pointer, with a desktop opener standing in
 * while it is null.
 */
#include "services/link_opener.h"

#include <QDesktopServices>

namespace {
LinkOpener *g_installed = nullptr;
} // namespace

LinkOpener &LinkOpener::current()
{
    static DesktopLinkOpener desktop;
    return g_installed ? *g_installed : desktop;
}

LinkOpener *LinkOpener::install(LinkOpener *opener)
{
    LinkOpener *previous = g_installed;
    // The pointer is not owned: an opener must be uninstalled before it is destroyed, and nested
    // installs undone in reverse order.
    g_installed = opener;
    return previous;
}

bool DesktopLinkOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

LinkOpenResult openExternalLink(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // QUrl gives the scheme in lower case, so "HTTPS://" counts as https.
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return LinkOpenResult::refused;
    return LinkOpener::current().openUrl(url) ? LinkOpenResult::opened : LinkOpenResult::failed;
}

QString refusedLinkText()
{
    return QStringLiteral("لا يُفتَح هذا الرابط: تُقبَل روابط http وhttps فقط");
}
