// The install worker's run: update-info request, package download, installation (see
// OVInstallThread.h). Network objects, files and event loops are local to each step and live on
// the worker thread; only the reports cross to the window.
#include "worker/OVInstallThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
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

}  // namespace

OVInstallThread::OVInstallThread(const QString& installPath, QObject* parent)
    : QThread(parent), m_strInstallPath(installPath)
{
}

OVInstallThread::~OVInstallThread() = default;

void OVInstallThread::run()
{
    const QString zipUrl = requestUpdateInfo();
    if (zipUrl.isEmpty()) return;
    if (!downloadPackage(zipUrl)) return;
    if (installPackage()) emit netReqFinish(NetReqDone, WorkerReport::done());
    // Through the file layer: the path now has backslashes, which it reads on every system.
    platform::deleteFile(m_strPackageFile.toStdU16String().c_str());
}

QString OVInstallThread::requestUpdateInfo()
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(makeRequest(build_settings::kUpdateInfoUrl)));
    waitForReply(manager);
    // The text ends at the first NUL of the body. A reply cancelled by the timeout is closed.
    const QString text = reply->isOpen() ? QString::fromUtf8(reply->readAll()) : QString();
    const QString failedMessage = QString::fromUtf8(ReportText::kUpdateInfoFailed);
    if (reply->error() != QNetworkReply::NoError) {
        emit netReqFinish(NetReqUpdateInfo, WorkerReport::failure(failedMessage, reply->errorString()));
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError && document.isNull()) {
        emit netReqFinish(NetReqUpdateInfo,
                          WorkerReport::failure(failedMessage, QString::fromUtf8(ReportText::kJsonInvalid)));
        return {};
    }
    const QString zipUrl = document.object().value("zipUrl").toString();
    // Without an address the run cannot go on; the window must hear of it, or it waits forever.
    if (zipUrl.isEmpty()) {
        emit netReqFinish(NetReqUpdateInfo,
                          WorkerReport::failure(failedMessage, QString::fromUtf8(ReportText::kNoPackageAddress)));
    }
    return zipUrl;
}

bool OVInstallThread::downloadPackage(const QString& zipUrl)
{
    m_strPackageFile = QCoreApplication::applicationDirPath() + "/" + packageFileName(zipUrl);
    const QString writeFailure = WorkerReport::failure(QString::fromUtf8(ReportText::kCreateFileFailed),
                                                       QString::fromUtf8(ReportText::kWriteFileFailed));
    QFile file(m_strPackageFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit netReqFinish(NetReqDownload, writeFailure);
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
                emit netReqFinish(NetReqDownload, writeFailure);
                reply->abort();
            }
        }
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::finished, reply, [&] { file.close(); }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        if (!failed) emit netReqFinish(NetReqDownload, WorkerReport::downloadProgress(received, total));
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::errorOccurred, reply, [&](QNetworkReply::NetworkError) {
        if (failed) return;  // the abort after a failed write, already reported
        failed = true;
        emit netReqFinish(NetReqDownload, WorkerReport::failure(QString::fromUtf8(ReportText::kDownloadFailed),
                                                                reply->errorString()));
    }, Qt::DirectConnection);
    waitForReply(manager);
    return !failed;
}

bool OVInstallThread::installPackage()
{
    // The default folder is written with backslashes, which only Windows reads as separators.
    if (!QDir().mkpath(QString(m_strInstallPath).replace('\\', '/'))) {
        emit netReqFinish(NetReqInstall,
                          WorkerReport::failure(QString::fromUtf8(ReportText::kCreateFileFailed),
                                                QString::fromUtf8(ReportText::kCreateInstallFolderFailed)));
        return false;
    }
    m_strInstallPath.replace('/', '\\');
    m_strPackageFile.replace('/', '\\');
    const UnpackOutcome outcome = unpackPackage(
        m_strPackageFile.toStdU16String(), m_strInstallPath.toStdU16String(), [this](const UnpackedEntry& entry) {
            if (!entry.described) return true;  // skipped without a report
            // A file still in use keeps its old content and the installation goes on; any other
            // failure leaves a damaged installation, which must not be reported as finished.
            if (entry.result != ZipOk && entry.result != ZipErrFile) {
                const char* error = entry.result == ZipErrWrite ? ReportText::kWriteFileFailed : ReportText::kUnpackFailed;
                const char* message = entry.result == ZipErrWrite ? ReportText::kCreateFileFailed : ReportText::kPackageDamaged;
                emit netReqFinish(NetReqInstall, WorkerReport::failure(QString::fromUtf8(message), QString::fromUtf8(error)));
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
        emit netReqFinish(NetReqInstall, WorkerReport::failure(QString::fromUtf8(ReportText::kPackageDamaged),
                                                               QString::fromUtf8(ReportText::kOpenPackageFailed)));
        return false;
    case UnpackOutcome::InstallFolderTooLong:
        emit netReqFinish(NetReqInstall,
                          WorkerReport::failure(QString::fromUtf8(ReportText::kCreateFileFailed),
                                                QString::fromUtf8(ReportText::kCreateInstallFolderFailed)));
        return false;
    }
    return false;
}
