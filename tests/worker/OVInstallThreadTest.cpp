// The install worker against a real HTTP server on 127.0.0.1: every report of the protocol, the
// failures of each step, and whole runs that install packages made by real tools. The worker is
// observed as the window observes it: its reports arrive as queued calls on this thread.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

#include <optional>

#include "HttpTestServer.h"
#include "WorkerRun.h"
#include "test_support.h"
#include "worker/OVInstallThread.h"
#include "worker/WorkerReport.h"
#include "zip/unpack_package.h"

namespace {

using Response = HttpTestServer::Response;

const QByteArray kUpdateInfoPath = "/PC/zrt_updateInfo";

QString utf8(const char* text) { return QString::fromUtf8(text); }

QByteArray fixtureBytes(const char* fixture)
{
    return QByteArray::fromStdString(test_support::readFileBytes(test_support::fixtureArchive(fixture)));
}

// A file next to the test executable, where the installer downloads.
QString besideInstaller(const QString& name) { return QCoreApplication::applicationDirPath() + "/" + name; }

// The files next to the test executable, with their sizes and times: what a run must leave as it
// found it.
QStringList installerFolderFiles()
{
    QStringList files;
    for (const QFileInfo& file : QDir(QCoreApplication::applicationDirPath()).entryInfoList(QDir::Files | QDir::Hidden)) {
        files << QString("%1 %2 %3").arg(file.fileName()).arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch());
    }
    return files;
}

QString withBase(QString address)
{
    return address.replace("<base>", "http://127.0.0.1:" + QString::number(QUENVIK_TEST_HTTP_PORT));
}

}  // namespace

Q_DECLARE_METATYPE(HttpTestServer::Response)

class OVInstallThreadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void reportTexts();
    void updateInfoFailures_data();
    void updateInfoFailures();
    void downloadFailures_data();
    void downloadFailures();
    void packageAddresses_data();
    void packageAddresses();
    void oversizedUpdateInfo_data();
    void oversizedUpdateInfo();
    void packageOf2GiBIsRefusedAsAnnounced();
    void downloadWithoutLength();
    void failedWriteEndsTheDownload();
    void installOutcomes_data();
    void installOutcomes();
    void wholeRunInstallsAPackageMadeByZip();
    void filesInUseAreMovedAsideOrKeptWithoutFailingTheRun();
    void notEnoughRoomStopsTheInstallationBeforeItsFirstFile_data();
    void notEnoughRoomStopsTheInstallationBeforeItsFirstFile();

private:
    // Serves package at /pkg/NAME and points the update-info answer at it, or at advertisedPath
    // when one is given.
    void offerPackage(const Response& package, const QByteArray& name = "package.zip",
                      const QByteArray& advertisedPath = {});
    QString installFolder() const { return QString::fromStdString(m_folder->file("Quenvik/")); }

    HttpTestServer* m_server = nullptr;
    std::unique_ptr<test_support::TempFolder> m_folder;
};

void OVInstallThreadTest::initTestCase()
{
    m_server = new HttpTestServer(QUENVIK_TEST_HTTP_PORT, this);
    QVERIFY2(m_server->isListening(), "the test port is taken");
}

void OVInstallThreadTest::init()
{
    m_folder = std::make_unique<test_support::TempFolder>();
}

void OVInstallThreadTest::offerPackage(const Response& package, const QByteArray& name,
                                       const QByteArray& advertisedPath)
{
    const QByteArray path = "/pkg/" + name;
    m_server->answer(path, package);
    const QByteArray zipUrl = m_server->baseUrl() + (advertisedPath.isEmpty() ? path : advertisedPath);
    m_server->answer(kUpdateInfoPath, {200, R"({"code": 0, "zipUrl": ")" + zipUrl + R"("})"});
}

void OVInstallThreadTest::reportTexts()
{
    // Indented JSON, keys in ascending order, Chinese as UTF-8 text.
    QCOMPARE(WorkerReport::downloadProgress(1024, 2048),
             QString("{\n    \"code\": 0,\n    \"recv\": 1024,\n    \"total\": 2048\n}\n"));
    QCOMPARE(WorkerReport::downloadProgress(5000000000, -1),
             QString("{\n    \"code\": 0,\n    \"recv\": 5000000000,\n    \"total\": -1\n}\n"));
    QCOMPARE(WorkerReport::installProgress(3, 7), QString("{\n    \"code\": 0,\n    \"recv\": 3,\n    \"total\": 7\n}\n"));
    QCOMPARE(WorkerReport::done(), QString("{\n    \"code\": 0\n}\n"));
    QCOMPARE(WorkerReport::failure(utf8(ReportText::kCreateFileFailed), utf8(ReportText::kWriteFileFailed)).toUtf8(),
             QByteArray("{\n    \"code\": -1,\n    \"error\": \"\xE5\x86\x99\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB1\xE8\xB4\xA5\",\n"
                        "    \"message\": \"\xE5\x88\x9B\xE5\xBB\xBA\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C"
                        "\xE8\xAF\xB7\xE7\xA1\xAE\xE8\xAE\xA4\xE6\x98\xAF\xE5\x90\xA6\xE6\x8B\xA5\xE6\x9C\x89\xE7\xAE\xA1"
                        "\xE7\x90\x86\xE5\x91\x98\xE6\x9D\x83\xE9\x99\x90\xEF\xBC\x81\"\n}\n"));
    QCOMPARE(WorkerReport::failure("a\"b\\c", "\n").toUtf8(),
             QByteArray("{\n    \"code\": -1,\n    \"error\": \"\\n\",\n    \"message\": \"a\\\"b\\\\c\"\n}\n"));
}

void OVInstallThreadTest::updateInfoFailures_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<QString>("error");
    const QString url = "http://127.0.0.1:" + QString::number(QUENVIK_TEST_HTTP_PORT) + kUpdateInfoPath;
    const QString jsonInvalid = utf8(ReportText::kJsonInvalid);
    const QString noAddress = utf8(ReportText::kNoPackageAddress);
    QTest::newRow("404: the network layer's description") << Response{404, "gone"}
                                                           << "Error transferring " + url + " - server replied: Not Found";
    QTest::newRow("500") << Response{500, R"({"zipUrl": "http://x/a.zip"})"}
                         << "Error transferring " + url + " - server replied: Internal Server Error";
    QTest::newRow("HTML page") << Response{200, "<html><body>maintenance</body></html>"} << jsonInvalid;
    QTest::newRow("empty body") << Response{200, ""} << jsonInvalid;
    QTest::newRow("NUL ends the text before the document") << Response{200, QByteArray("\0{\"zipUrl\": \"x\"}", 17)}
                                                          << jsonInvalid;
    QTest::newRow("redirect not followed: its own body is parsed")
        << Response{302, "moved", true, "/PC/elsewhere"} << jsonInvalid;
    QTest::newRow("zipUrl missing") << Response{200, R"({"code": 0, "url": "http://x/a.zip"})"} << noAddress;
    QTest::newRow("zipUrl a number") << Response{200, R"({"zipUrl": 5})"} << noAddress;
    QTest::newRow("zipUrl empty") << Response{200, R"({"zipUrl": ""})"} << noAddress;
    QTest::newRow("JSON array") << Response{200, R"(["http://x/a.zip"])"} << noAddress;
    QTest::newRow("server stalls: the transfer timeout") << Response{200, R"({"zipUrl": "http://x/a.zip"})", true, {},
                                                                     Response::Ending::Stall}
                                                         << "Operation canceled";
}

void OVInstallThreadTest::updateInfoFailures()
{
    QFETCH(Response, answer);
    QFETCH(QString, error);
    m_server->answer(kUpdateInfoPath, answer);
    const QList<Report> reports = runWorker(installFolder());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].id, int(NetReqUpdateInfo));
    QCOMPARE(reports[0].text, WorkerReport::failure(utf8(ReportText::kUpdateInfoFailed), error));
    QVERIFY(!m_server->requestedPaths().contains("/PC/elsewhere"));
    QVERIFY(!QFileInfo::exists(installFolder()));
}

void OVInstallThreadTest::downloadFailures_data()
{
    QTest::addColumn<QByteArray>("zipUrlPath");
    QTest::addColumn<Response>("package");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");
    const QByteArray package = fixtureBytes("tree-zip");
    const QString base = "http://127.0.0.1:" + QString::number(QUENVIK_TEST_HTTP_PORT);
    // The package file's name is the installer's own, so an address without a file name is
    // asked for as it is.
    QTest::newRow("address ending in /: asked for as it is")
        << QByteArray("/pkg/package.zip/") << Response{200, package} << utf8(ReportText::kDownloadFailed)
        << "Error transferring " + base + "/pkg/package.zip/ - server replied: Not Found";
    QTest::newRow("404") << QByteArray("/pkg/package.zip") << Response{404, "gone"} << utf8(ReportText::kDownloadFailed)
                         << "Error transferring " + base + "/pkg/package.zip - server replied: Not Found";
    QTest::newRow("connection cut half-way")
        << QByteArray("/pkg/package.zip") << Response{200, package, true, {}, Response::Ending::CutHalfway}
        << utf8(ReportText::kDownloadFailed) << "Connection closed";
    QTest::newRow("server stalls: the transfer timeout")
        << QByteArray("/pkg/package.zip") << Response{200, package, true, {}, Response::Ending::Stall}
        << utf8(ReportText::kDownloadFailed) << "Operation canceled";
}

void OVInstallThreadTest::downloadFailures()
{
    QFETCH(QByteArray, zipUrlPath);
    QFETCH(Response, package);
    QFETCH(QString, message);
    QFETCH(QString, error);
    offerPackage(package, "package.zip", zipUrlPath);
    const QStringList before = installerFolderFiles();
    const QList<Report> reports = runWorker(installFolder());
    QVERIFY(!reports.isEmpty());
    for (int k = 0; k + 1 < reports.size(); ++k) {
        QCOMPARE(reports[k].id, int(NetReqDownload));
        QVERIFY2(reports[k].json().value("code").toInt() == 0, qPrintable(reports[k].text));
    }
    QCOMPARE(reports.last().id, int(NetReqDownload));
    QCOMPARE(reports.last().text, WorkerReport::failure(message, error));
    QCOMPARE(installerFolderFiles(), before);  // no partial package left behind
    QVERIFY2(!QFileInfo::exists(installFolder()), "nothing installed");
}

void OVInstallThreadTest::packageAddresses_data()
{
    QTest::addColumn<QString>("zipUrl");           // "<base>" stands for the test server
    QTest::addColumn<QByteArray>("servedPath");    // where the server offers the package
    QTest::addColumn<Response>("package");
    QTest::addColumn<QString>("userFile");         // a file of the user's beside the installer, or empty
    QTest::addColumn<int>("lastId");
    QTest::addColumn<QString>("lastText");         // the last report; empty: done
    const Response package{200, fixtureBytes("update-package")};
    const QString updateInfoFailed = utf8(ReportText::kUpdateInfoFailed);
    const QString notWeb = WorkerReport::failure(updateInfoFailed, utf8(ReportText::kPackageAddressNotWeb));
    const QString noHost = WorkerReport::failure(updateInfoFailed, utf8(ReportText::kPackageAddressWithoutHost));
    const QString localFile = QUrl::fromLocalFile(QString::fromStdString(test_support::fixtureArchive("update-package"))).toString();
    QTest::newRow("a CDN address with a signed query installs")
        << "<base>/pkg/client_v1.6.zip?auth_key=1700000000-0-0-abc"
        << QByteArray("/pkg/client_v1.6.zip?auth_key=1700000000-0-0-abc") << package << QString() << int(NetReqDone)
        << QString();
    QTest::newRow("the name of the user's file beside the installer: the file is untouched")
        << "<base>/pkg/important.docx" << QByteArray("/pkg/important.docx") << package << "important.docx"
        << int(NetReqDone) << QString();
    QTest::newRow("a relative address") << "package.zip" << QByteArray("/package.zip") << package << "package.zip"
                                        << int(NetReqUpdateInfo) << notWeb;
    QTest::newRow("a local file") << localFile << QByteArray() << package << QString() << int(NetReqUpdateInfo) << notWeb;
    QTest::newRow("a shared file") << "file://127.0.0.1/share/x.zip" << QByteArray() << package << QString()
                                   << int(NetReqUpdateInfo) << notWeb;
    QTest::newRow("data") << "data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==" << QByteArray() << package
                          << QString() << int(NetReqUpdateInfo) << notWeb;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x.zip" << QByteArray() << package << QString() << int(NetReqUpdateInfo)
                         << notWeb;
    QTest::newRow("http without a host") << "http:/pkg/package.zip" << QByteArray() << package << QString()
                                         << int(NetReqUpdateInfo) << noHost;
    QTest::newRow("a cut download beside the user's file of its name")
        << "<base>/pkg/package.zip" << QByteArray("/pkg/package.zip")
        << Response{200, fixtureBytes("update-package"), true, {}, Response::Ending::CutHalfway} << "package.zip"
        << int(NetReqDownload) << WorkerReport::failure(utf8(ReportText::kDownloadFailed), "Connection closed");
}

void OVInstallThreadTest::packageAddresses()
{
    QFETCH(QString, zipUrl);
    QFETCH(QByteArray, servedPath);
    QFETCH(Response, package);
    QFETCH(QString, userFile);
    QFETCH(int, lastId);
    QFETCH(QString, lastText);
    if (!servedPath.isEmpty()) m_server->answer(servedPath, package);
    m_server->answer(kUpdateInfoPath, {200, R"({"zipUrl": ")" + withBase(zipUrl).toUtf8() + R"("})"});
    const std::string userContent = "the user's own, not a package";
    if (!userFile.isEmpty()) test_support::writeFileBytes(besideInstaller(userFile).toStdString(), userContent);
    const QStringList before = installerFolderFiles();

    const QList<Report> reports = runWorker(installFolder());
    QCOMPARE(installerFolderFiles(), before);  // nothing beside the installer changed or was left
    if (!userFile.isEmpty()) {
        QCOMPARE(test_support::readFileBytes(besideInstaller(userFile).toStdString()), userContent);
        QFile::remove(besideInstaller(userFile));
    }
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().id, lastId);
    if (lastText.isEmpty()) {
        QCOMPARE(reports.last().text, WorkerReport::done());
        QCOMPARE(test_support::readFileBytes(installFolder().toStdString() + "QuenvikClient.exe"), std::string("new client"));
    } else {
        QCOMPARE(reports.last().text, lastText);
        QVERIFY2(!QFileInfo::exists(installFolder()), "nothing installed");
    }
}

void OVInstallThreadTest::oversizedUpdateInfo_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("withLength");
    QTest::newRow("announced: refused before the body") << (qint64(256) << 20) << true;
    QTest::newRow("a byte over 1 MiB, announced") << (qint64(1) << 20) + 1 << true;
    QTest::newRow("no length: refused once 1 MiB has arrived") << (qint64(256) << 20) << false;
}

void OVInstallThreadTest::oversizedUpdateInfo()
{
    QFETCH(qint64, size);
    QFETCH(bool, withLength);
    m_server->answer(kUpdateInfoPath, Response::generated(size, withLength));
    const QList<Report> reports = runWorker(installFolder());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].id, int(NetReqUpdateInfo));
    QCOMPARE(reports[0].text,
             WorkerReport::failure(utf8(ReportText::kUpdateInfoFailed), utf8(ReportText::kUpdateInfoTooLarge)));
    // What the worker took in is bounded: the server was cut off long before the end of a large
    // answer (what it sent beyond the limit sat in socket buffers, not in the worker).
    if (size > (qint64(64) << 20)) QVERIFY2(m_server->bodyBytesSent(kUpdateInfoPath) < (qint64(32) << 20),
                                            qPrintable(QString::number(m_server->bodyBytesSent(kUpdateInfoPath))));
}

void OVInstallThreadTest::packageOf2GiBIsRefusedAsAnnounced()
{
    const qint64 twoGiB = qint64(1) << 31;
    offerPackage(Response::generated(twoGiB, true), "big.zip");
    const QStringList before = installerFolderFiles();
    const QList<Report> reports = runWorker(installFolder());
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().id, int(NetReqDownload));
    QCOMPARE(reports.last().text,
             WorkerReport::failure(utf8(ReportText::kPackageTooLarge), utf8(ReportText::kPackageOver2GiB)));
    for (int k = 0; k + 1 < reports.size(); ++k) QCOMPARE(reports[k].json().value("code").toInt(), 0);
    QVERIFY2(m_server->bodyBytesSent("/pkg/big.zip") < (qint64(32) << 20), "ended at once, not downloaded");
    QCOMPARE(installerFolderFiles(), before);
    QVERIFY(!QFileInfo::exists(installFolder()));
}

void OVInstallThreadTest::downloadWithoutLength()
{
    // Large enough for several progress notifications; not an archive, so the run ends at the
    // install step.
    const QByteArray package(4000000, 'p');
    offerPackage({200, package, false, {}, Response::Ending::Paused});
    const QList<Report> reports = runWorker(installFolder());
    QList<Report> progress;
    for (const Report& report : reports) {
        if (report.id == NetReqDownload) progress.append(report);
    }
    QVERIFY(progress.size() >= 2);
    for (int k = 0; k + 1 < progress.size(); ++k) {
        QCOMPARE(progress[k].json().value("total").toVariant().toLongLong(), -1LL);
        QVERIFY(progress[k].json().value("recv").toVariant().toLongLong() > 0);
    }
    QCOMPARE(progress.last().json().value("recv").toVariant().toLongLong(), qint64(package.size()));
}

void OVInstallThreadTest::failedWriteEndsTheDownload()
{
    // A package of about 3 MB against a limit of 1 MB on written files.
    QByteArray package;
    for (int k = 0; package.size() < 3000000; ++k) package += QByteArray::number(qint64{k} * 7919) + "\n";
    offerPackage({200, package});
    QList<Report> reports;
    {
        const test_support::FileSizeLimit limit(1000000);
        if (!limit.active()) QSKIP("no limit on written files here to stand for a full disk");
        reports = runWorker(installFolder());
    }
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().id, int(NetReqDownload));
    QCOMPARE(reports.last().text,
             WorkerReport::failure(utf8(ReportText::kCreateFileFailed), utf8(ReportText::kWriteFileFailed)));
    for (int k = 0; k + 1 < reports.size(); ++k) QCOMPARE(reports[k].json().value("code").toInt(), 0);
    QVERIFY(!QFileInfo::exists(installFolder()));
}

void OVInstallThreadTest::installOutcomes_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<bool>("folderBlocked");
    QTest::addColumn<QList<int>>("entryNumbers");  // "recv" of the 1003 progress reports
    QTest::addColumn<int>("entryCount");           // their "total"
    QTest::addColumn<QString>("message");          // the 1003 failure's message, or empty for 1004
    QTest::addColumn<QString>("failure");          // the 1003 failure's error, or empty for 1004
    QTest::addColumn<QByteArray>("failingClose");  // the beginning of a file whose close fails, or empty
    const QString notCreated = utf8(ReportText::kEntryFileNotCreated);
    QTest::newRow("install folder cannot be created")
        << fixtureBytes("update-package") << true << QList<int>{} << 0 << utf8(ReportText::kCreateFileFailed)
        << utf8(ReportText::kCreateInstallFolderFailed) << QByteArray();
    QTest::newRow("empty archive: nothing installed, no success")
        << fixtureBytes("empty") << false << QList<int>{} << 0 << utf8(ReportText::kPackageDamaged)
        << utf8(ReportText::kPackageEmpty) << QByteArray();
    QTest::newRow("unreadable entry: no success, a file would be missing")
        << fixtureBytes("five-entries-third-broken") << false << QList<int>{1, 2} << 5
        << utf8(ReportText::kPackageDamaged) << utf8(ReportText::kEntryUnreadable) << QByteArray();
    QTest::newRow("not an archive") << QByteArray("no archive at all") << false << QList<int>{} << 0
                                    << utf8(ReportText::kPackageDamaged) << utf8(ReportText::kOpenPackageFailed) << QByteArray();
    QTest::newRow("damaged entry: no success") << fixtureBytes("deflate-corrupt-late") << false << QList<int>{} << 0
                                               << utf8(ReportText::kPackageDamaged) << utf8(ReportText::kUnpackFailed) << QByteArray();
    QTest::newRow("a path over 259 units: the file would be missing")
        << fixtureBytes("package-long-path") << false << QList<int>{1} << 2 << utf8(ReportText::kCreateFileFailed)
        << notCreated + "plugins/" + QString(240, 'p') + ".dll" << QByteArray();
    QTest::newRow("a device name: the file would be missing")
        << fixtureBytes("package-device-name") << false << QList<int>{1} << 2 << utf8(ReportText::kCreateFileFailed)
        << notCreated + "aux.dll" << QByteArray();
    QTest::newRow("no client in the package") << fixtureBytes("package-without-client") << false
                                              << QList<int>{1, 2, 3} << 3 << utf8(ReportText::kPackageDamaged)
                                              << utf8(ReportText::kClientMissing) << QByteArray();
    QTest::newRow("a file's close fails: no success, the file would be damaged")
        << fixtureBytes("update-package") << false << QList<int>{1, 2, 3} << 4 << utf8(ReportText::kCreateFileFailed)
        << utf8(ReportText::kWriteFileFailed) << QByteArray("new readme");
}

void OVInstallThreadTest::installOutcomes()
{
    QFETCH(QByteArray, package);
    QFETCH(bool, folderBlocked);
    QFETCH(QList<int>, entryNumbers);
    QFETCH(int, entryCount);
    QFETCH(QString, message);
    QFETCH(QString, failure);
    QFETCH(QByteArray, failingClose);
    offerPackage({200, package});
    const QStringList before = installerFolderFiles();
    QString folder = installFolder();
    if (folderBlocked) {
        test_support::writeFileBytes(m_folder->file("file"), "a file where a folder should be");
        folder = QString::fromStdString(m_folder->file("file/Quenvik/"));
    }
    std::optional<test_support::FailingClose> closes;
    if (!failingClose.isEmpty()) closes.emplace(failingClose.toStdString());
    const QList<Report> reports = runWorker(folder);
    closes.reset();
    QList<int> numbers;
    int installReports = 0;
    for (const Report& report : reports) {
        if (report.id != NetReqInstall) continue;
        ++installReports;
        if (report.json().value("code").toInt() == 0) {
            numbers.append(report.json().value("recv").toInt());
            QCOMPARE(report.json().value("total").toInt(), entryCount);
        }
    }
    QCOMPARE(numbers, entryNumbers);
    if (failure.isEmpty()) {
        QCOMPARE(reports.last().text, WorkerReport::done());
        QCOMPARE(installReports, entryNumbers.size());
    } else {
        QCOMPARE(reports.last().id, int(NetReqInstall));
        QCOMPARE(reports.last().text, WorkerReport::failure(message, failure));
    }
    QVERIFY2(!reports.contains(Report{NetReqDone, WorkerReport::done()}), "no success after a failure");
    QCOMPARE(installerFolderFiles(), before);  // the package is deleted after every installation
}

void OVInstallThreadTest::wholeRunInstallsAPackageMadeByZip()
{
    const QByteArray package = fixtureBytes("tree-zip");
    const std::string usersFile(500000, 'x');
    test_support::writeFileBytes(besideInstaller("client-2.zip").toStdString(), usersFile);
    offerPackage({200, package}, "client-2.zip");
    // Forward slashes, as after browsing; the worker hands the unpacking backslashes.
    const QList<Report> reports = runWorker(installFolder());

    int index = 0;
    for (; index < reports.size() && reports[index].id == NetReqDownload; ++index) {
        QCOMPARE(reports[index].json().value("total").toInt(), package.size());
    }
    QVERIFY(index > 0);
    QCOMPARE(reports[index - 1].text, WorkerReport::downloadProgress(package.size(), package.size()));
    int entry = 0;
    for (; index < reports.size() && reports[index].id == NetReqInstall; ++index) {
        QCOMPARE(reports[index].text, WorkerReport::installProgress(++entry, 11));
    }
    QCOMPARE(entry, 11);
    QCOMPARE(index, reports.size() - 1);
    QCOMPARE(reports.last().id, int(NetReqDone));
    QCOMPARE(reports.last().text, WorkerReport::done());

    const auto ours = test_support::listTree(installFolder().toStdString());
    const auto reference = test_support::listTree(test_support::unzipReference("tree-zip"));
    QCOMPARE(ours.size(), reference.size());
    for (const auto& [name, file] : reference) {
        QVERIFY2(ours.count(name) == 1, name.c_str());
        QVERIFY2(ours.at(name).content == file.content, name.c_str());
        QCOMPARE(ours.at(name).modified, file.modified);
    }
    QCOMPARE(test_support::readFileBytes(besideInstaller("client-2.zip").toStdString()), usersFile);
    QFile::remove(besideInstaller("client-2.zip"));
}

void OVInstallThreadTest::filesInUseAreMovedAsideOrKeptWithoutFailingTheRun()
{
    // The running client is moved aside and replaced; a library in use whose older aside copy
    // cannot be removed (read-only) keeps its content, and the run still succeeds.
    QDir().mkpath(installFolder() + "plugins");
    const std::string folder = installFolder().toStdString();
    test_support::writeFileBytes(folder + "plugins/core.dll", "old library");
    test_support::writeFileBytes(folder + "plugins/core.dll_old", "older library");
    test_support::fs::permissions(folder + "plugins/core.dll_old", test_support::fs::perms::owner_read);
    test_support::FileHolder client(test_support::FileHolder::Mode::RunAs, folder + "QuenvikClient.exe");
    test_support::FileHolder library(test_support::FileHolder::Mode::HoldOpen, folder + "plugins/core.dll");
    QVERIFY(client.ready() && library.ready());
    offerPackage({200, fixtureBytes("update-package")});

    const QList<Report> reports = runWorker(installFolder());
    QCOMPARE(reports.last().text, WorkerReport::done());
    for (const Report& report : reports) QCOMPARE(report.json().value("code").toInt(), 0);
    QCOMPARE(test_support::readFileBytes(folder + "QuenvikClient.exe"), std::string("new client"));
    QVERIFY(QFileInfo::exists(installFolder() + "QuenvikClient.exe_old"));
    QCOMPARE(test_support::readFileBytes(folder + "plugins/core.dll"), std::string("old library"));
    QCOMPARE(test_support::readFileBytes(folder + "readme.txt"), std::string("new readme"));
}

void OVInstallThreadTest::notEnoughRoomStopsTheInstallationBeforeItsFirstFile_data()
{
    QTest::addColumn<qint64>("lacking");  // bytes; -1: the volume is full
    QTest::newRow("a byte short: 1 MB, rounded up") << qint64(1);
    QTest::newRow("a full disk: all of it") << qint64(-1);
}

void OVInstallThreadTest::notEnoughRoomStopsTheInstallationBeforeItsFirstFile()
{
    QFETCH(qint64, lacking);
    const std::string folder = installFolder().toStdString();
    QDir().mkpath(installFolder());
    test_support::writeFileBytes(folder + "QuenvikClient.exe", "old client");
    const std::string package = test_support::fixtureArchive("room-package");
    // What the unpacking needs here, as it tells on a full volume (where it writes nothing).
    RoomShortage shortage{};
    {
        const test_support::ReplacedVolumeRoom full(0, 4096);
        QVERIFY(unpackPackage(test_support::u16(package), test_support::u16(folder),
                              [](const UnpackedEntry&) { return true; }, &shortage) == UnpackOutcome::NotEnoughRoom);
    }
    const quint64 available = lacking < 0 ? 0 : shortage.needed - quint64(lacking);
    const quint64 megabytes = lacking < 0 ? (shortage.needed + (1 << 20) - 1) >> 20 : 1;
    offerPackage({200, fixtureBytes("room-package")});
    const QStringList before = installerFolderFiles();
    QList<Report> reports;
    {
        const test_support::ReplacedVolumeRoom room(available, 4096);
        reports = runWorker(installFolder());
    }
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last().id, int(NetReqInstall));
    QCOMPARE(reports.last().text, WorkerReport::failure(utf8(ReportText::kNotEnoughRoom),
                                                        utf8(ReportText::kRoomMissing).arg(megabytes)));
    for (const Report& report : reports.mid(0, reports.size() - 1)) QCOMPARE(report.id, int(NetReqDownload));
    QCOMPARE(QDir(installFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"QuenvikClient.exe"});
    QCOMPARE(test_support::readFileBytes(folder + "QuenvikClient.exe"), std::string("old client"));
    QCOMPARE(installerFolderFiles(), before);  // the package is deleted all the same
}

QTEST_GUILESS_MAIN(OVInstallThreadTest)
#include "OVInstallThreadTest.moc"
