// Report texts of the install worker (see WorkerReport.h).
#include "worker/WorkerReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace WorkerReport {
namespace {

constexpr int kCodeSuccess = 0;
constexpr int kCodeFailure = -1;

QString text(const QJsonObject& report) { return QString::fromUtf8(QJsonDocument(report).toJson()); }

// Both steps report progress alike: bytes of the download, entries of the installation.
QString progress(qint64 received, qint64 total)
{
    return text({{"code", kCodeSuccess}, {"total", total}, {"recv", received}});
}

}  // namespace

QString failure(const QString& message, const QString& error)
{
    return text({{"code", kCodeFailure}, {"message", message}, {"error", error}});
}

QString downloadProgress(qint64 received, qint64 total) { return progress(received, total); }

QString installProgress(int entryNumber, int entryCount) { return progress(entryNumber, entryCount); }

QString done() { return text({{"code", kCodeSuccess}}); }

}  // namespace WorkerReport
