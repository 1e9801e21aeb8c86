// The system's proxy off Windows: the proxy environment variables as curl reads them, a table of
// settings and the proxy that each gives an address; a proxy that cannot be used fails a request.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

#include "worker/SystemProxy.h"

namespace {

const char* const kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",   "no_proxy",   "NO_PROXY",    "ftp_proxy",   "FTP_PROXY"};

// What a test expects: no proxy, one that carries nothing, or a kind of proxy with its host and port.
enum class Expected { Direct, Unusable, Http, Socks5Local, Socks5Remote };

}  // namespace

Q_DECLARE_METATYPE(Expected)

class SystemProxyTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase() { init(); }
    void proxyForAnAddress_data();
    void proxyForAnAddress();
    void anUnusableProxyFailsTheRequest_data();
    void anUnusableProxyFailsTheRequest();
};

void SystemProxyTest::init()
{
    for (const char* variable : kProxyVariables) qunsetenv(variable);
}

void SystemProxyTest::proxyForAnAddress_data()
{
    QTest::addColumn<QStringList>("environment");  // NAME=VALUE
    QTest::addColumn<QString>("url");
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    const auto row = [](const char* what, QStringList environment, const char* url, Expected expected,
                        const char* host = "", int port = 0) {
        QTest::newRow(what) << environment << QString(url) << expected << QString(host) << port;
    };
    const QString https = "https_proxy=proxy.test:3128";
    // Which variable an address takes.
    row("nothing set", {}, "http://example.com/", Expected::Direct);
    row("http_proxy for http", {"http_proxy=http://proxy.test:3128"}, "http://example.com/a.zip", Expected::Http,
        "proxy.test", 3128);
    row("http_proxy is not for https", {"http_proxy=http://proxy.test:3128"}, "https://example.com/", Expected::Direct);
    row("HTTP_PROXY is a CGI program's header, not a setting", {"HTTP_PROXY=http://proxy.test:3128"},
        "http://example.com/", Expected::Direct);
    row("HTTPS_PROXY in capitals", {"HTTPS_PROXY=http://proxy.test:3128"}, "https://example.com/", Expected::Http,
        "proxy.test", 3128);
    row("https_proxy before HTTPS_PROXY", {"https_proxy=http://lower.test:1", "HTTPS_PROXY=http://upper.test:2"},
        "https://example.com/", Expected::Http, "lower.test", 1);
    row("ALL_PROXY when nothing more specific", {"ALL_PROXY=http://all.test:8080"}, "https://example.com/",
        Expected::Http, "all.test", 8080);
    row("all_proxy before ALL_PROXY", {"all_proxy=http://lower.test:1", "ALL_PROXY=http://upper.test:2"},
        "http://example.com/", Expected::Http, "lower.test", 1);
    row("the specific variable before ALL_PROXY", {"https_proxy=http://https.test:1", "ALL_PROXY=http://all.test:2"},
        "https://example.com/", Expected::Http, "https.test", 1);
    row("an empty variable is unset", {"https_proxy= ", "HTTPS_PROXY=http://upper.test:2"}, "https://example.com/",
        Expected::Http, "upper.test", 2);
    // How a proxy is written.
    row("no scheme: an HTTP proxy", {"https_proxy=proxy.test:3128"}, "https://example.com/", Expected::Http,
        "proxy.test", 3128);
    row("no port: curl's 1080", {"http_proxy=proxy.test"}, "http://example.com/", Expected::Http, "proxy.test", 1080);
    row("scheme in capitals, a trailing slash", {"http_proxy=HTTP://Proxy.Test:3128/"}, "http://example.com/",
        Expected::Http, "proxy.test", 3128);
    row("an IPv6 proxy", {"http_proxy=http://[fd00::5]:3128"}, "http://example.com/", Expected::Http, "fd00::5", 3128);
    row("credentials are dropped", {"http_proxy=http://user:secret@proxy.test:3128"}, "http://example.com/",
        Expected::Http, "proxy.test", 3128);
    row("credentials without a scheme", {"http_proxy=user:secret@proxy.test:3128"}, "http://example.com/",
        Expected::Http, "proxy.test", 3128);
    row("socks5: names resolved here", {"all_proxy=socks5://socks.test:1081"}, "https://example.com/",
        Expected::Socks5Local, "socks.test", 1081);
    row("socks5h: names resolved by the proxy", {"all_proxy=socks5h://socks.test"}, "https://example.com/",
        Expected::Socks5Remote, "socks.test", 1080);
    row("a TLS proxy cannot be used: no request goes around it", {"https_proxy=https://proxy.test:3128"},
        "https://example.com/", Expected::Unusable);
    row("socks4 cannot be used", {"all_proxy=socks4://socks.test"}, "http://example.com/", Expected::Unusable);
    row("no host", {"http_proxy=http://:3128"}, "http://example.com/", Expected::Unusable);
    row("not an address", {"http_proxy=http://proxy test"}, "http://example.com/", Expected::Unusable);
    // Loopback addresses, never through a proxy.
    const QStringList everything = {"http_proxy=proxy.test:3128", "https_proxy=proxy.test:3128"};
    row("localhost", everything, "http://localhost:8080/", Expected::Direct);
    row("LOCALHOST. with its dot", everything, "https://LOCALHOST./", Expected::Direct);
    row("a name below localhost", everything, "http://updates.localhost/", Expected::Direct);
    row("127.0.0.0/8", everything, "http://127.4.5.6/", Expected::Direct);
    row("::1", everything, "https://[::1]:8443/", Expected::Direct);
    row("localhost.example.com is not", everything, "http://localhost.example.com/", Expected::Http, "proxy.test",
        3128);
    // What no_proxy keeps from the proxy.
    row("no_proxy *", {"no_proxy=*", https}, "https://example.com/", Expected::Direct);
    row("a name", {"NO_PROXY=example.com", https}, "https://example.com/", Expected::Direct);
    row("a name: the names below it", {"NO_PROXY=example.com", https}, "https://www.example.com/", Expected::Direct);
    row("a name: not another name ending alike", {"NO_PROXY=example.com", https}, "https://notexample.com/",
        Expected::Http, "proxy.test", 3128);
    row("a name: not a name beginning with it", {"NO_PROXY=example.com", https}, "https://example.com.test/",
        Expected::Http, "proxy.test", 3128);
    row("a leading dot: the domain and itself", {"no_proxy=.example.com", https}, "https://example.com/",
        Expected::Direct);
    row("a leading *.", {"no_proxy=*.example.com", https}, "https://cdn.example.com/", Expected::Direct);
    row("case and a trailing dot", {"no_proxy=EXAMPLE.com.", https}, "https://www.Example.COM./", Expected::Direct);
    row("commas and spaces", {"no_proxy=first.test, second.test  example.com", https}, "https://example.com/",
        Expected::Direct);
    row("an entry's port is ignored", {"no_proxy=example.com:8443", https}, "https://example.com/", Expected::Direct);
    row("no_proxy before NO_PROXY", {"no_proxy=other.test", "NO_PROXY=example.com", https}, "https://example.com/",
        Expected::Http, "proxy.test", 3128);
    row("an IPv4 address", {"no_proxy=192.168.1.5", https}, "https://192.168.1.5/", Expected::Direct);
    row("an IPv4 address: not its neighbour", {"no_proxy=192.168.1.5", https}, "https://192.168.1.6/",
        Expected::Http, "proxy.test", 3128);
    row("an IPv4 range", {"no_proxy=10.0.0.0/8", https}, "https://10.200.3.4/", Expected::Direct);
    row("an IPv4 range: not outside it", {"no_proxy=10.0.0.0/8", https}, "https://11.0.0.1/", Expected::Http,
        "proxy.test", 3128);
    row("an IPv6 range", {"no_proxy=fd00::/8", https}, "https://[fd12:3456::1]/", Expected::Direct);
    row("an IPv6 address in brackets with a port", {"no_proxy=[fd00::1]:443", https}, "https://[fd00::1]/",
        Expected::Direct);
    row("a range does not resolve names", {"no_proxy=0.0.0.0/0", https}, "https://example.com/", Expected::Http,
        "proxy.test", 3128);
}

void SystemProxyTest::proxyForAnAddress()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, url);
    QFETCH(Expected, expected);
    QFETCH(QString, host);
    QFETCH(int, port);
    for (const QString& variable : environment) {
        qputenv(variable.section('=', 0, 0).toUtf8().constData(), variable.section('=', 1).toUtf8());
    }
    const QNetworkProxy proxy = systemProxyFor(QUrl(url));
    switch (expected) {
    case Expected::Direct:
        QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
        return;
    case Expected::Unusable:
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(int(proxy.capabilities()), 0);
        return;
    case Expected::Http:
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        break;
    case Expected::Socks5Local:
    case Expected::Socks5Remote:
        QCOMPARE(proxy.type(), QNetworkProxy::Socks5Proxy);
        QCOMPARE(bool(proxy.capabilities() & QNetworkProxy::HostNameLookupCapability),
                 expected == Expected::Socks5Remote);
        QVERIFY(proxy.capabilities() & QNetworkProxy::TunnelingCapability);
        break;
    }
    QCOMPARE(proxy.hostName(), host);
    QCOMPARE(int(proxy.port()), port);
    QCOMPARE(proxy.user(), QString());
    QCOMPARE(proxy.password(), QString());
}

void SystemProxyTest::anUnusableProxyFailsTheRequest_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("http") << "http://example.com/a.zip";
    QTest::newRow("https") << "https://example.com/a.zip";
}

void SystemProxyTest::anUnusableProxyFailsTheRequest()
{
    QFETCH(QString, url);
    qputenv("all_proxy", "socks4://127.0.0.1:1080");
    const QNetworkRequest request{QUrl(url)};
    QNetworkAccessManager manager;
    manager.setProxy(systemProxyFor(request.url()));
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    // Neither through the proxy nor around it: a direct attempt would have looked up the host.
    QCOMPARE(reply->error(), QNetworkReply::ProxyNotFoundError);
    QCOMPARE(reply->errorString(), QString("No suitable proxy found"));
}

QTEST_GUILESS_MAIN(SystemProxyTest)
#include "SystemProxyTest.moc"
