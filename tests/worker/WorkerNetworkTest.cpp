// The install worker on the networks users have: update info and package over TLS, certificates
// that must be refused, and the system's proxy, which serves, asks for credentials or refuses the
// connection. Real servers on 127.0.0.1: the test's TLS servers, with certificates made by openssl
// for localhost, and a proxy that knows a host name nobody else resolves.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "HttpTestServer.h"
#include "WorkerRun.h"
#include "test_support.h"
#include "worker/OVInstallThread.h"
#include "worker/WorkerReport.h"

namespace {

using Response = HttpTestServer::Response;

constexpr quint16 kUpdateServerPort = QUENVIK_TEST_HTTPS_PORT;
constexpr quint16 kPackageServerPort = QUENVIK_TEST_HTTPS_PORT + 1;
constexpr quint16 kProxyPort = QUENVIK_TEST_HTTPS_PORT + 2;
constexpr quint16 kClosedPort = QUENVIK_TEST_HTTPS_PORT + 3;
const QByteArray kUpdateInfoPath = "/PC/zrt_updateInfo";
// A host that only the proxy knows: a request for it that does not go through the proxy fails.
const QByteArray kHostOnlyTheProxyKnows = "quenvik-updates.test";

QString utf8(const char* text) { return QString::fromUtf8(text); }

QByteArray packageBytes()
{
    return QByteArray::fromStdString(test_support::readFileBytes(test_support::fixtureArchive("tree-zip")));
}

QSslCertificate certificate(const QString& identity)
{
    return QSslCertificate::fromPath(QString::fromStdString(test_support::tlsFixture(identity.toStdString() + ".pem")))
        .value(0);
}

QSslKey privateKey(const QString& identity)
{
    QFile file(QString::fromStdString(test_support::tlsFixture(identity.toStdString() + ".key")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslKey(&file, QSsl::Ec);
}

QByteArray updateInfo(const QByteArray& zipUrl) { return R"({"code": 0, "zipUrl": ")" + zipUrl + R"("})"; }

}  // namespace

Q_DECLARE_METATYPE(HttpTestServer::Response)

class WorkerNetworkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void updateInfoAndPackageOverTls();
    void refusedCertificates_data();
    void refusedCertificates();
    void throughTheSystemProxy_data();
    void throughTheSystemProxy();

private:
    QString installFolder() const { return QString::fromStdString(m_folder->file("Quenvik/")); }
    // Files beside the worker's executable, where the package is downloaded.
    QStringList filesBesideTheInstaller() const
    {
        return QDir(QCoreApplication::applicationDirPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The run ended in one failure report of step id, whose error mentions reason, having left
    // nothing behind.
    void checkRefused(const QList<Report>& reports, NetReqId id, const char* message, const QString& reason);

    std::unique_ptr<HttpTestServer> m_updateServer;
    std::unique_ptr<HttpTestServer> m_packageServer;
    std::unique_ptr<HttpTestServer> m_proxy;
    std::unique_ptr<test_support::TempFolder> m_folder;
    QStringList m_filesBefore;
};

void WorkerNetworkTest::initTestCase()
{
    // The test authority is trusted as the system's roots are: this process's default
    // configuration, which every connection of the worker starts from.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({certificate("ca")});
    QSslConfiguration::setDefaultConfiguration(configuration);
    QVERIFY2(!certificate("trusted").isNull() && !privateKey("trusted").isNull(), "no TLS fixtures");

    m_updateServer = std::make_unique<HttpTestServer>(kUpdateServerPort);
    m_packageServer = std::make_unique<HttpTestServer>(kPackageServerPort);
    m_proxy = std::make_unique<HttpTestServer>(kProxyPort);
    QVERIFY2(m_updateServer->isListening() && m_packageServer->isListening() && m_proxy->isListening(),
             "a test port is taken");
    m_updateServer->useIdentity(certificate("trusted"), privateKey("trusted"));
}

void WorkerNetworkTest::init()
{
    m_folder = std::make_unique<test_support::TempFolder>();
    m_filesBefore = filesBesideTheInstaller();
}

void WorkerNetworkTest::cleanup()
{
    QCOMPARE(filesBesideTheInstaller(), m_filesBefore);
}

void WorkerNetworkTest::checkRefused(const QList<Report>& reports, NetReqId id, const char* message,
                                     const QString& reason)
{
    QVERIFY(!reports.isEmpty());
    const Report& last = reports.last();
    QCOMPARE(last.id, int(id));
    QCOMPARE(last.json().value("message").toString(), utf8(message));
    const QString error = last.json().value("error").toString();
    QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    for (const Report& report : reports.mid(0, reports.size() - 1)) {
        QCOMPARE(report.id, int(NetReqDownload));
        QCOMPARE(report.json().value("recv").toInt(), 0);
    }
    QVERIFY(!QFileInfo::exists(installFolder()));
}

void WorkerNetworkTest::updateInfoAndPackageOverTls()
{
    const QByteArray package = packageBytes();
    m_packageServer->useIdentity(certificate("trusted"), privateKey("trusted"));
    m_packageServer->answer("/pkg/client.zip", {200, package});
    m_updateServer->answer(kUpdateInfoPath, {200, updateInfo("https://localhost:" + QByteArray::number(kPackageServerPort)
                                                                + "/pkg/client.zip")});
    const QList<Report> reports = runWorker(installFolder());
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().text, WorkerReport::done());
    QVERIFY(reports.contains(Report{NetReqDownload, WorkerReport::downloadProgress(package.size(), package.size())}));
    const auto ours = test_support::listTree(installFolder().toStdString());
    const auto reference = test_support::listTree(test_support::unzipReference("tree-zip"));
    QCOMPARE(ours.size(), reference.size());
    for (const auto& [name, file] : reference) {
        QVERIFY2(ours.count(name) == 1 && ours.at(name).content == file.content, name.c_str());
    }
}

void WorkerNetworkTest::refusedCertificates_data()
{
    QTest::addColumn<bool>("atTheUpdateServer");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("reason");
    // The network layer's own words for each refusal, after its "SSL handshake failed".
    const QString untrusted = "The issuer certificate of a locally looked up certificate could not be found";
    const QString otherHost = "The host name did not match any of the valid hosts for this certificate";
    const QString expired = "The certificate has expired";
    for (const bool update : {true, false}) {
        const char* server = update ? "update info: " : "package: ";
        QTest::addRow("%sissued by an authority nobody trusts", server) << update << "untrusted" << untrusted;
        QTest::addRow("%sissued for another host", server) << update << "wrong-host" << otherHost;
        QTest::addRow("%sexpired", server) << update << "expired" << expired;
    }
}

void WorkerNetworkTest::refusedCertificates()
{
    QFETCH(bool, atTheUpdateServer);
    QFETCH(QString, identity);
    QFETCH(QString, reason);
    HttpTestServer& refusing = atTheUpdateServer ? *m_updateServer : *m_packageServer;
    refusing.useIdentity(certificate(identity), privateKey(identity));
    m_packageServer->answer("/pkg/client.zip", {200, packageBytes()});
    m_updateServer->answer(kUpdateInfoPath, {200, updateInfo("https://localhost:" + QByteArray::number(kPackageServerPort)
                                                                + "/pkg/client.zip")});
    const int packageRequestsBefore = m_packageServer->requestedPaths().size();
    const QList<Report> reports = runWorker(installFolder());
    m_updateServer->useIdentity(certificate("trusted"), privateKey("trusted"));
    QCOMPARE(m_packageServer->requestedPaths().size(), packageRequestsBefore);
    if (atTheUpdateServer) {
        QCOMPARE(reports.size(), 1);
        checkRefused(reports, NetReqUpdateInfo, ReportText::kUpdateInfoFailed, reason);
    } else {
        checkRefused(reports, NetReqDownload, ReportText::kDownloadFailed, reason);
    }
}

void WorkerNetworkTest::throughTheSystemProxy_data()
{
    QTest::addColumn<quint16>("proxyPort");
    QTest::addColumn<QByteArray>("directHost");  // reached without the proxy
    QTest::addColumn<Response>("proxyAnswer");
    QTest::addColumn<QString>("refusal");  // empty: the installation succeeds
    Response credentialsWanted{407, "who are you?"};
    credentialsWanted.headers = "Proxy-Authenticate: Basic realm=\"office\"\r\n";
    const Response package{200, packageBytes()};
    QTest::newRow("the proxy serves the package") << kProxyPort << QByteArray() << package << QString();
    QTest::newRow("the proxy wants credentials: no prompt, a failure")
        << kProxyPort << QByteArray() << credentialsWanted << "Proxy requires authentication";
    QTest::newRow("nothing listens at the proxy's address") << kClosedPort << QByteArray() << Response{}
                                                             << "connection refused";
    QTest::newRow("the package's host is to be reached directly: nobody else knows it")
        << kProxyPort << kHostOnlyTheProxyKnows << package
        << QString("Host %1 not found").arg(QString(kHostOnlyTheProxyKnows));
}

void WorkerNetworkTest::throughTheSystemProxy()
{
    QFETCH(quint16, proxyPort);
    QFETCH(QByteArray, directHost);
    QFETCH(Response, proxyAnswer);
    QFETCH(QString, refusal);
    const QByteArray zipUrl = "http://" + kHostOnlyTheProxyKnows + "/pkg/client.zip";
    m_proxy->answer(zipUrl, proxyAnswer);
    m_updateServer->answer(kUpdateInfoPath, {200, updateInfo(zipUrl)});
    const int proxyRequestsBefore = m_proxy->requestedPaths().size();
    QList<Report> reports;
    {
        test_support::SystemProxy proxy(proxyPort, directHost.toStdString());
        reports = runWorker(installFolder());
    }
    if (refusal.isEmpty()) {
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last().text, WorkerReport::done());
        QVERIFY(QFileInfo::exists(installFolder() + "QuenvikClient.exe"));
    } else {
        checkRefused(reports, NetReqDownload, ReportText::kDownloadFailed, refusal);
    }
    // The update server, on the loopback address, was reached directly: only the package went
    // through the proxy.
    const QList<QByteArray> proxied = m_proxy->requestedPaths().mid(proxyRequestsBefore);
    const bool throughTheProxy = proxyPort == kProxyPort && directHost.isEmpty();
    QCOMPARE(proxied, throughTheProxy ? QList<QByteArray>{zipUrl} : QList<QByteArray>{});
}

QTEST_GUILESS_MAIN(WorkerNetworkTest)
#include "WorkerNetworkTest.moc"
