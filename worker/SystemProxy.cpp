// The system's proxy for an address, loopback addresses aside (see SystemProxy.h).
#include "worker/SystemProxy.h"

#include <QHostAddress>

namespace {

// Whether host is this computer: localhost and the names below it, which always name it, or a
// loopback address.
bool isLoopback(const QString& host)
{
    const QString name = (host.endsWith('.') ? host.chopped(1) : host).toLower();
    return name == "localhost" || name.endsWith(".localhost") || QHostAddress(name).isLoopback();
}

}  // namespace

QNetworkProxy systemProxyFor(const QUrl& url)
{
    return isLoopback(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy) : configuredProxyFor(url);
}
