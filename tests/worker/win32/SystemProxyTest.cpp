// The system's proxy on Windows: the current user's Internet settings, as the control panel writes
// them; loopback addresses are reached directly all the same.
#include <QtTest>

#include <optional>

#include "test_support.h"
#include "worker/SystemProxy.h"

class SystemProxyTest : public QObject {
    Q_OBJECT

private slots:
    void proxyForAnAddress_data();
    void proxyForAnAddress();
};

void SystemProxyTest::proxyForAnAddress_data()
{
    QTest::addColumn<bool>("proxySet");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("proxied");
    QTest::newRow("no proxy set") << false << "http://example.com/" << false;
    QTest::newRow("http through the proxy") << true << "http://example.com/a.zip" << true;
    QTest::newRow("https through the proxy") << true << "https://example.com/a.zip" << true;
    QTest::newRow("localhost directly") << true << "http://localhost:8080/" << false;
    QTest::newRow("a name below localhost directly") << true << "https://updates.localhost/" << false;
    QTest::newRow("127.0.0.0/8 directly") << true << "http://127.4.5.6/" << false;
    QTest::newRow("::1 directly") << true << "https://[::1]:8443/" << false;
}

void SystemProxyTest::proxyForAnAddress()
{
    QFETCH(bool, proxySet);
    QFETCH(QString, url);
    QFETCH(bool, proxied);
    constexpr quint16 kPort = 3128;
    std::optional<test_support::SystemProxy> proxy;
    if (proxySet) proxy.emplace(kPort);
    const QNetworkProxy found = systemProxyFor(QUrl(url));
    if (!proxied) {
        QCOMPARE(found.type(), QNetworkProxy::NoProxy);
        return;
    }
    QCOMPARE(found.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(found.hostName(), QString("127.0.0.1"));
    QCOMPARE(found.port(), kPort);
}

QTEST_GUILESS_MAIN(SystemProxyTest)
#include "SystemProxyTest.moc"
