// The install worker's run: update-info request, package download, installation (see
// OVInstallThread.h). Network objects, files and event loops are local to each step and live on
// the worker thread; only the reports cross to the window.
#include "worker/OVInstallThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringList>
#include <QRandomGenerator>

#include <memory>

#include "build_settings.h"
#include "platform/files.h"
#include "worker/SystemProxy.h"
#include "worker/WorkerReport.h"
#include "zip/unpack_package.h"

namespace {

constexpr qint64 kDownloadBufferSize = 1 << 20;
// The update-info answer is a small JSON document; a larger answer is refused before it takes
// the memory it names.
constexpr qint64 kUpdateInfoLimit = 1 << 20;
// The ZIP layer reads no archive of 2 GiB or more, so such a package is refused as announced.
constexpr qint64 kPackageLimit = qint64(1) << 31;
// Names drawn for the package file before giving up; a clash of 64-bit random names is a
// folder that refuses every new file, not chance.
constexpr int kPackageNameAttempts = 8;
// The file the installation must have brought, the one the window launches.
const char16_t kClientFileName[] = u"QuenvikClient.exe";

// A request for address that follows no redirects and gives up when the server stops sending.
QNetworkRequest makeRequest(const QString& address)
{
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setTransferTimeout(build_settings::kTransferTimeoutMs);
    return request;
}

// Sends a GET for address through manager, by the proxy the user's system names for it.
QNetworkReply* get(QNetworkAccessManager& manager, const QString& address)
{
    const QNetworkRequest request = makeRequest(address);
    manager.setProxy(systemProxyFor(request.url()));
    return manager.get(request);
}

// The reply property that keeps why a server's certificate was refused.
constexpr char kCertificateErrors[] = "quenvikCertificateErrors";

// Keeps the reasons a server's certificate is refused, for failureText. The errors are never
// ignored: the reply fails with them.
void keepCertificateErrors(QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
        QStringList reasons;
        for (const QSslError& error : errors) reasons << error.errorString();
        reply->setProperty(kCertificateErrors, reasons.join("; "));
    }, Qt::DirectConnection);
}

// The network layer's description of a failed reply, with the reasons a certificate was refused,
// which its "SSL handshake failed" leaves out.
QString failureText(const QNetworkReply& reply)
{
    const QString reasons = reply.property(kCertificateErrors).toString();
    return reasons.isEmpty() ? reply.errorString() : reply.errorString() + ": " + reasons;
}

// Runs a local event loop until manager has finished its reply.
void waitForReply(QNetworkAccessManager& manager)
{
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// Why zipUrl cannot be the package's address, or null when it can: only an absolute http or
// https address with a host is downloaded, never a local or shared file, data or a relative
// address.
const char* packageAddressFault(const QString& zipUrl)
{
    const QUrl url(zipUrl, QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) return ReportText::kPackageAddressNotWeb;
    if (url.host().isEmpty()) return ReportText::kPackageAddressWithoutHost;
    return nullptr;
}

// Creates the package file new in the installer's folder, under a name of the installer's own, so
// that no file already there (the user's, or a link) is ever opened; sets path to it.
platform::FileHandle createPackageFile(QString* path)
{
    for (int attempt = 0; attempt < kPackageNameAttempts; ++attempt) {
        const QString candidate = QCoreApplication::applicationDirPath() +
                                  QString("/quenvik-package-%1.zip").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar('0'));
        const platform::FileHandle file = platform::createNewFile(candidate.toStdU16String().c_str());
        if (file != platform::kNoFile) {
            *path = candidate;
            return file;
        }
    }
    return platform::kNoFile;
}

// Whether the client is in folder (which ends with a separator, or not).
bool clientInstalled(const QString& folder)
{
    const bool separated = folder.endsWith('/') || folder.endsWith('\\');
    const std::u16string client = folder.toStdU16String() + (separated ? u"" : u"/") + kClientFileName;
    const std::uint32_t attributes = platform::fileAttributes(client.c_str());
    return attributes != platform::kNoAttributes && (attributes & platform::kAttributeDirectory) == 0;
}

// The megabytes (MiB, as Windows counts them) that the unpacking lacked, rounded up: never 0.
qulonglong megabytesMissing(const RoomShortage& shortage)
{
    constexpr std::uint64_t kMegabyte = 1 << 20;
    return (shortage.needed - shortage.available + kMegabyte - 1) / kMegabyte;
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
    const QString zipUrl = requestUpdateInfo();
    if (zipUrl.isEmpty()) return;
    const bool installed = downloadPackage(zipUrl) && installPackage();
    // The package file is the installer's own and nothing resumes it: it goes whichever way the
    // run ends, and before success is announced.
    if (!m_strPackageFile.isEmpty()) platform::deleteFile(m_strPackageFile.toStdU16String().c_str());
    if (installed) emit netReqFinish(NetReqDone, WorkerReport::done());
}

QString OVInstallThread::requestUpdateInfo()
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(get(manager, build_settings::kUpdateInfoUrl));
    keepCertificateErrors(reply.get());
    // The answer is gathered as it arrives and refused once its announced or received length
    // passes the limit; the bounded buffer keeps the network thread from reading far ahead.
    reply->setReadBufferSize(kUpdateInfoLimit);
    QByteArray body;
    bool tooLarge = false;
    const auto refuseOversized = [&] {
        tooLarge = body.size() > kUpdateInfoLimit ||
                   reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kUpdateInfoLimit;
        if (tooLarge) reply->abort();
    };
    connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), refuseOversized, Qt::DirectConnection);
    connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (tooLarge) return;
        body += reply->read(kUpdateInfoLimit + 1 - body.size());
        refuseOversized();
    }, Qt::DirectConnection);
    waitForReply(manager);
    if (tooLarge) {
        reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, ReportText::kUpdateInfoTooLarge);
        return {};
    }
    if (reply->error() != QNetworkReply::NoError) {
        reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, failureText(*reply));
        return {};
    }
    // Decoding ends the text at the body's first NUL and turns malformed UTF-8 into U+FFFD, which
    // the JSON parser would refuse.
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isNull()) {  // null exactly when the parse failed
        reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, ReportText::kJsonInvalid);
        return {};
    }
    const QString zipUrl = document.object().value("zipUrl").toString();
    // Without an address the run cannot go on; the window must hear of it, or it waits forever.
    if (zipUrl.isEmpty()) {
        reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, ReportText::kNoPackageAddress);
        return {};
    }
    if (const char* fault = packageAddressFault(zipUrl)) {
        reportFailure(NetReqUpdateInfo, ReportText::kUpdateInfoFailed, QString::fromUtf8(fault));
        return {};
    }
    return zipUrl;
}

bool OVInstallThread::downloadPackage(const QString& zipUrl)
{
    const platform::FileHandle file = createPackageFile(&m_strPackageFile);
    if (file == platform::kNoFile) {
        reportFailure(NetReqDownload, ReportText::kCreateFileFailed, ReportText::kWriteFileFailed);
        return false;
    }
    // Set once a failure has been reported: the failure report is the step's last, though the
    // network layer still notifies progress after an error.
    bool failed = false;
    qint64 written = 0;
    QNetworkAccessManager manager;
    QNetworkReply* reply = get(manager, zipUrl);
    keepCertificateErrors(reply);
    // Qt's network thread would otherwise buffer whatever the disk has not taken yet, up to the
    // whole package; with a bound it reads from the socket only as fast as the file is written.
    reply->setReadBufferSize(kDownloadBufferSize);
    const auto stop = [&](const char* message, const char* error) {
        failed = true;
        reportFailure(NetReqDownload, message, QString::fromUtf8(error));
        reply->abort();
    };
    // A package the layer could not read is refused as soon as its length is announced.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        if (!failed && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() >= kPackageLimit) {
            stop(ReportText::kPackageTooLarge, ReportText::kPackageOver2GiB);
        }
    }, Qt::DirectConnection);
    // Each chunk goes to disk as it arrives. A failed write (a full disk) ends the transfer: the
    // package would be incomplete; so does a package without a length that reaches the limit.
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        while (!failed && !reply->atEnd()) {
            const QByteArray chunk = reply->readAll();
            if (written + chunk.size() >= kPackageLimit) {
                stop(ReportText::kPackageTooLarge, ReportText::kPackageOver2GiB);
            } else if (!platform::writeFile(file, chunk.constData(), static_cast<std::uint32_t>(chunk.size()))) {
                stop(ReportText::kCreateFileFailed, ReportText::kWriteFileFailed);
            }
            written += chunk.size();
        }
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        if (!failed) emit netReqFinish(NetReqDownload, WorkerReport::downloadProgress(received, total));
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::errorOccurred, reply, [&](QNetworkReply::NetworkError) {
        if (failed) return;  // the abort after a failed write, already reported
        failed = true;
        reportFailure(NetReqDownload, ReportText::kDownloadFailed, failureText(*reply));
    }, Qt::DirectConnection);
    waitForReply(manager);
    platform::closeFile(file);
    return !failed;
}

bool OVInstallThread::installPackage()
{
    if (!platform::createFolders(m_strInstallPath.toStdU16String().c_str())) {
        reportFailure(NetReqInstall, ReportText::kCreateFileFailed, ReportText::kCreateInstallFolderFailed);
        return false;
    }
    std::int32_t entryCount = 0;
    RoomShortage shortage{};
    const UnpackOutcome outcome = unpackPackage(
        backslashed(m_strPackageFile), backslashed(m_strInstallPath), [this, &entryCount](const UnpackedEntry& entry) {
            entryCount = entry.count;
            // An entry that cannot even be described is a file of the package that would be
            // missing from the installation.
            if (!entry.described) {
                reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kEntryUnreadable);
                return false;
            }
            // A file still in use after its move-aside keeps its old content and the installation
            // goes on; any other failure (a file that could not be created at all, damaged data, a
            // full disk) leaves a damaged installation, which must not be reported as finished.
            const bool keptInUse = entry.result == ZipErrFile && entry.retried && entry.keptInUse;
            if (entry.result != ZipOk && !keptInUse) {
                reportEntryFailure(entry);
                return false;
            }
            emit netReqFinish(NetReqInstall, WorkerReport::installProgress(entry.index + 1, entry.count));
            return true;
        },
        &shortage);
    switch (outcome) {
    case UnpackOutcome::Completed:
        // A package without files, or without the client, installs nothing that can be started.
        if (entryCount == 0) {
            reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kPackageEmpty);
            return false;
        }
        if (!clientInstalled(m_strInstallPath)) {
            reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kClientMissing);
            return false;
        }
        return true;
    case UnpackOutcome::Stopped:
        return false;
    case UnpackOutcome::NotAnArchive:
        reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kOpenPackageFailed);
        return false;
    case UnpackOutcome::InstallFolderTooLong:
        reportFailure(NetReqInstall, ReportText::kCreateFileFailed, ReportText::kCreateInstallFolderFailed);
        return false;
    case UnpackOutcome::NotEnoughRoom:
        reportFailure(NetReqInstall, ReportText::kNotEnoughRoom,
                      QString::fromUtf8(ReportText::kRoomMissing).arg(megabytesMissing(shortage)));
        return false;
    }
    return false;
}

void OVInstallThread::reportEntryFailure(const UnpackedEntry& entry)
{
    switch (entry.result) {
    case ZipErrWrite:
        reportFailure(NetReqInstall, ReportText::kCreateFileFailed, ReportText::kWriteFileFailed);
        break;
    case ZipErrFile:
        reportFailure(NetReqInstall, ReportText::kCreateFileFailed,
                      QString::fromUtf8(ReportText::kEntryFileNotCreated) + QString::fromStdU16String(entry.name));
        break;
    default:
        reportFailure(NetReqInstall, ReportText::kPackageDamaged, ReportText::kUnpackFailed);
        break;
    }
}

void OVInstallThread::reportFailure(NetReqId id, const char* message, const QString& error)
{
    emit netReqFinish(id, WorkerReport::failure(QString::fromUtf8(message), error));
}
