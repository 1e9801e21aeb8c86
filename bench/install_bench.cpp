// Runs one installation through the install worker, as the window would, against the update
// server its build names: update-info request, download, unpacking. Prints what the reports said
// and how long the download took (from the start to the last download report).
// usage: install_bench INSTALL_FOLDER [CA.pem]   (exit 0 when the run ended with its success report)
//   CA.pem: an authority to trust beside the system's, for a local update server over TLS
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextStream>

#include "worker/OVInstallThread.h"
#include "worker/WorkerReport.h"

namespace {

bool trustAuthority(const QString& path)
{
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(path);
    if (authority.isEmpty()) return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && !trustAuthority(arguments.at(2)))) {
        QTextStream(stderr) << "usage: install_bench INSTALL_FOLDER [CA.pem]\n";
        return 64;
    }
    OVInstallThread worker(arguments.at(1), nullptr);
    int downloadReports = 0;
    int installReports = 0;
    bool done = false;
    QString lastFailure;
    QElapsedTimer clock;
    qint64 downloadEnd = 0;
    QObject::connect(&worker, &OVInstallThread::netReqFinish, &application, [&](int id, const QString& data) {
        const QJsonObject report = QJsonDocument::fromJson(data.toUtf8()).object();
        if (report.value("code").toInt() != 0) lastFailure = data;
        if (id == NetReqDownload) downloadEnd = clock.nsecsElapsed();
        downloadReports += id == NetReqDownload;
        installReports += id == NetReqInstall;
        done = done || id == NetReqDone;
    }, Qt::DirectConnection);
    QObject::connect(&worker, &QThread::finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    clock.start();
    worker.start();
    application.exec();
    worker.wait();
    QCoreApplication::processEvents();
    QTextStream(stdout) << downloadReports << " download reports, " << installReports << " install reports, "
                        << (done ? "done" : "not done") << "\n"
                        << "download seconds: " << QString::number(downloadEnd / 1e9, 'f', 3) << "\n"
                        << lastFailure;
    return done ? 0 : 1;
}
