#include "Connectivity.h"

#include <QNetworkInformation>

namespace efatura::net {

namespace {

std::function<bool()> &source()
{
    static std::function<bool()> s;
    return s;
}

} // namespace

bool KullaniciOnlinemi()
{
    if (source())
        return source()();
    // Loaded on first use, not at start-up: the backend may have to ask the system bus.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!loaded || !QNetworkInformation::instance())
        return true;
    // A local network counts: the database and the download server may well be on it.
    return QNetworkInformation::instance()->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void setConnectivitySource(std::function<bool()> s)
{
    source() = std::move(s);
}

} // namespace efatura::net
