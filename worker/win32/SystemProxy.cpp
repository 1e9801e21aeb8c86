// The current user's Internet settings, with their automatic configuration script, as WinHTTP
// reads them (see SystemProxy.h).
#include <QNetworkProxyFactory>

#include "worker/SystemProxy.h"

QNetworkProxy configuredProxyFor(const QUrl& url)
{
    return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0, QNetworkProxy::NoProxy);
}
