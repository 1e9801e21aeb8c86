// The install worker's run: update-info request, package download, installation (see
// OVInstallThread.h). Network objects, files and event loops are local to each step and live on
// the worker thread; only the reports cross to the window.
#include "worker/OVInstallThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

#include "build_settings.h"
#include "platform/files.h"
#include "worker/WorkerReport.h"
#include "zip/unpack_package.h"

namespace {

constexpr qint64 kDownloadBufferSize = 1 << 20;

// A request for address that follows no redirects and gives up when the server stops sending.
QNetworkRequest makeRequest(const QString& address)
{
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setTransferTimeout(build_settings::kTransferTimeoutMs);
    return request;
}

// Runs a local event loop until manager has finished its reply.
void waitForReply(QNetworkAccessManager& manager)
{
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// The text after the last slash or backslash of the package address.
QString packageFileName(const QString& zipUrl)
{
    const int lastSeparator = qMax(zipUrl.lastIndexOf('/'), zipUrl.lastIndexOf('\\'));
    return zipUrl.mid(lastSeparator + 1);
}

// path with backslashes, the form the Windows installer gives the unpacking; the file layer reads
// it on every system.
std::u16string backslashed(const QString& path) { return QString(path).replace('/', '\\').toStdU16String(); }

}  // namespace

OVInstallThread::OVInstallThread(const QString& installPath, QObject* parent)
    : QThread(parent), m_strInstallPath(installPath)
{
}

void OVInstallThread::run()
{
    // The proxy the user's system is set to (on Windows the Internet settings, with an automatic
    // configuration script; elsewhere the proxy environment variables); loopback addresses never go
    // through it. A proxy that asks for credentials fails the request: nobody is asked for them.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const QString zipUrl = requestUpdateInfo();
    if (zipUrl.isEmpty()) return;
    if (!downloadPackage(zipUrl)) return;
    if (installPackage()) emit netReqFinish(NetReqDone, WorkerReport::done());
    platform::deleteFile(m_strPackageFile.toStdU16String().c_str());
}

QString OVInstallThread::requestUpdateInfo()
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(build_settings::kUpdateInfoUrl)));
    waitForReply(manager);
    if (reply->error() != QNetworkReply::NoError) {
        reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, reply->errorString());
        return {};
    }
    // Decoding ends the text at the body's first NUL and turns malformed UTF-8 into U+FFFD, which
    // the JSON parser would refuse.
    const QByteArray text = QString::fromUtf8(reply->readAll()).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isNull()) {  // null exactly when the parse failed
        reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, ReportText::kJsonInvalid);
        return {};
    }
    const QString zipUrl = document.object().value("zipUrl").toString();
    // Without an address the run cannot go on; the window must hear of it, or it waits forever.
    if (zipUrl.isEmpty()) reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, ReportText::kNoPackageAddress);
    return zipUrl;
}

bool OVInstallThread::downloadPackage(const QString& zipUrl)
{
    m_strPackageFile = QCoreApplication::applicationDirPath() + "/" + packageFileName(zipUrl);
    QFile file(m_strPackageFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportFailure(NetReqDownload, ReportText::kCreateFileFailed, ReportText::kWriteFileFailed);
        return false;
    }
    // Set once a failure has been reported: the failure report is the step's last, though the
    // network layer still notifies progress after an error.
    bool failed = false;
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(makeRequest(zipUrl));
    // Qt's network thread would otherwise buffer whatever the disk has not taken yet, up to the
    // whole package; with a bound it reads from the socket only as fast as the file is written.
    reply->setReadBufferSize(kDownloadBufferSize);
    // Each chunk goes to disk as it arrives. A failed write (a full disk) ends the transfer: the
    // package would be incomplete.
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        while (!failed && !reply->atEnd()) {
            const QByteArray chunk = reply->readAll();
            if (file.write(chunk) != chunk.size()) {
                failed = true;
                reportFailure(NetReqDownload, ReportText::kCreateFileFailed, ReportText::kWriteFileFailed);
                reply->abort();
            }
        }
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        if (!failed) emit netReqFinish(NetReqDownload, WorkerReport::downloadProgress(received, total));
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::errorOccurred, reply, [&](QNetworkReply::NetworkError) {
        if (failed) return;  // the abort after a failed write, already reported
        failed = true;
        reportFailure(NetReqDownload, ReportText::kDownloadFailed, reply->errorString());
    }, Qt::DirectConnection);
    waitForReply(manager);
    return !failed;
}

bool OVInstallThread::installPackage()
{
    if (!platform::createFolders(m_strInstallPath.toStdU16String().c_str())) {
        reportFailure(NetReqInstall, ReportText::kCreateFileFailed, ReportText::kCreateInstallFolderFailed);
        return false;
    }
    const UnpackOutcome outcome = unpackPackage(
        backslashed(m_strPackageFile), backslashed(m_strInstallPath), [this](const UnpackedEntry& entry) {
            // An entry that cannot even be described is a file of the package that would be
            // missing from the installation.
            if (!entry.described) {
                reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kEntryUnreadable);
                return false;
            }
            // A file still in use keeps its old content and the installation goes on; any other
            // failure leaves a damaged installation, which must not be reported as finished.
            if (entry.result != ZipOk && entry.result != ZipErrFile) {
                if (entry.result == ZipErrWrite) {
                    reportFailure(NetReqInstall, ReportText::kCreateFileFailed, ReportText::kWriteFileFailed);
                } else {
                    reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kUnpackFailed);
                }
                return false;
            }
            emit netReqFinish(NetReqInstall, WorkerReport::installProgress(entry.index + 1, entry.count));
            return true;
        });
    switch (outcome) {
    case UnpackOutcome::Completed:
        return true;
    case UnpackOutcome::Stopped:
        return false;
    case UnpackOutcome::NotAnArchive:
        reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kOpenPackageFailed);
        return false;
    case UnpackOutcome::InstallFolderTooLong:
        reportFailure(NetReqInstall, ReportText::kCreateFileFailed, ReportText::kCreateInstallFolderFailed);
        return false;
    }
    return false;
}

void OVInstallThread::reportFailure(NetReqId id, const char* message, const QString& error)
{
    emit netReqFinish(id, WorkerReport::failure(QString::fromUtf8(message), error));
}
