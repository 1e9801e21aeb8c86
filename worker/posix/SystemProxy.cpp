// The proxy environment variables, read as curl reads them (see SystemProxy.h).
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>

#include "worker/SystemProxy.h"

namespace {

// curl's port for a proxy named without one, whatever its kind.
constexpr int kDefaultProxyPort = 1080;

// The value of the first of names that is set and not empty.
QString firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString proxySetting(const QString& scheme)
{
    if (scheme == "http") return firstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
    if (scheme == "https") return firstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    return firstSet({"all_proxy", "ALL_PROXY"});
}

// name in lower case without a trailing dot, which names the same host.
QString comparableName(const QString& name)
{
    return (name.endsWith('.') ? name.chopped(1) : name).toLower();
}

// A no_proxy entry without brackets and without the port after it: "[IPv6]:PORT" (or
// "[IPv6]/BITS"), "NAME:PORT", "IPv4:PORT"; an IPv6 address without brackets has colons of its own.
QString withoutPort(const QString& entry)
{
    if (entry.startsWith('[')) {
        const int end = entry.indexOf(']');
        if (end < 0) return entry;
        const QString rest = entry.mid(end + 1);
        return entry.mid(1, end - 1) + (rest.startsWith('/') ? rest : QString());
    }
    return entry.count(':') == 1 ? entry.section(':', 0, 0) : entry;
}

// Whether the no_proxy entry names host: an address or range an address, a name itself or a name
// below it.
bool names(const QString& entry, const QString& host)
{
    const QHostAddress address(host);
    if (!address.isNull()) {
        if (entry.contains('/')) {
            const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(entry);
            return !range.first.isNull() && address.isInSubnet(range);
        }
        const QHostAddress listed(entry);
        return !listed.isNull() && listed.isEqual(address);
    }
    QString domain = entry;
    if (domain.startsWith("*.")) domain.remove(0, 1);
    if (domain.startsWith('.')) domain.remove(0, 1);
    domain = comparableName(domain);
    const QString name = comparableName(host);
    return !domain.isEmpty() && (name == domain || name.endsWith('.' + domain));
}

bool reachedDirectly(const QString& host)
{
    const QString list = firstSet({"no_proxy", "NO_PROXY"});
    for (const QString& entry : list.split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts)) {
        if (entry == "*" || names(withoutPort(entry), host)) return true;
    }
    return false;
}

// A proxy that carries no request: Qt finds it unsuitable for every request and fails it.
QNetworkProxy unusableProxy()
{
    QNetworkProxy proxy(QNetworkProxy::HttpProxy);
    proxy.setCapabilities({});
    return proxy;
}

// The proxy that setting names. Its credentials are not taken over.
QNetworkProxy proxyFrom(const QString& setting)
{
    // Without a scheme "HOST:PORT" would read as a scheme and a path.
    const QUrl address(setting.contains("://") ? setting : "http://" + setting, QUrl::StrictMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty()) return unusableProxy();
    const int port = address.port(kDefaultProxyPort);
    if (scheme == "http") return QNetworkProxy(QNetworkProxy::HttpProxy, address.host(), quint16(port));
    if (scheme != "socks5" && scheme != "socks5h") return unusableProxy();
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, address.host(), quint16(port));
    // Qt gives a SOCKS5 proxy the names unless told otherwise.
    if (scheme == "socks5") proxy.setCapabilities(proxy.capabilities() & ~QNetworkProxy::HostNameLookupCapability);
    return proxy;
}

}  // namespace

QNetworkProxy configuredProxyFor(const QUrl& url)
{
    const QString setting = proxySetting(url.scheme());
    if (setting.isEmpty() || reachedDirectly(url.host())) return QNetworkProxy::NoProxy;
    return proxyFrom(setting);
}
