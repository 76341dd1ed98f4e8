/*
 * Turns the platform's network reports into the single-kind lists that `changed` carries. start()
 * loads a backend and connects two of its signals; each of them then runs report(), which reads
 * the current state afresh and emits one kind.
 */
#include "state/connectivity_monitor.h"

#include <QNetworkInformation>

void NetworkInformationMonitor::start()
{
    // A second call would connect the signals again, and a change would then be reported twice.
    if (m_started)
        return;
    m_started = true;
    const bool loaded
        = QNetworkInformation::loadDefaultBackend() || QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!loaded || !information)
        return;
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationMonitor::report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationMonitor::report);
}

void NetworkInformationMonitor::report()
{
    const QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    // Tested before the medium, so Disconnected wins whatever the medium says. An Unknown
    // reachability goes on to the switch, where an unknown medium gives `other`, not `none`.
    if (information->reachability() == QNetworkInformation::Reachability::Disconnected) {
        emit changed({ ConnectionKind::none });
        return;
    }
    switch (information->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        emit changed({ ConnectionKind::wifi });
        return;
    case QNetworkInformation::TransportMedium::Ethernet:
        emit changed({ ConnectionKind::ethernet });
        return;
    case QNetworkInformation::TransportMedium::Cellular:
        emit changed({ ConnectionKind::mobile });
        return;
    default:
        emit changed({ ConnectionKind::other });
        return;
    }
}
