// Report texts of the install worker (see WorkerReport.h).
#include "worker/WorkerReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace WorkerReport {
namespace {

constexpr int kCodeSuccess = 0;
constexpr int kCodeFailure = -1;

QString text(const QJsonObject& report) { return QString::fromUtf8(QJsonDocument(report).toJson()); }

}  // namespace

QString failure(const QString& message, const QString& error)
{
    return text({{"code", kCodeFailure}, {"message", message}, {"error", error}});
}

QString downloadProgress(qint64 received, qint64 total)
{
    return text({{"code", kCodeSuccess}, {"total", total}, {"recv", received}});
}

QString installProgress(int entryNumber, int entryCount)
{
    return text({{"code", kCodeSuccess}, {"total", entryCount}, {"recv", entryNumber}});
}

QString done() { return text({{"code", kCodeSuccess}}); }

}  // namespace WorkerReport
