// Runs one installation through the install worker, as the window would, against the update
// server its build names: update-info request, download, unpacking. Prints what the reports said.
// usage: install_bench INSTALL_FOLDER   (exit 0 when the run ended with its success report)
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include "worker/OVInstallThread.h"
#include "worker/WorkerReport.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (application.arguments().size() != 2) {
        QTextStream(stderr) << "usage: install_bench INSTALL_FOLDER\n";
        return 64;
    }
    OVInstallThread worker(application.arguments().at(1), nullptr);
    int downloadReports = 0;
    int installReports = 0;
    bool done = false;
    QString lastFailure;
    QObject::connect(&worker, &OVInstallThread::netReqFinish, &application, [&](int id, const QString& data) {
        const QJsonObject report = QJsonDocument::fromJson(data.toUtf8()).object();
        if (report.value("code").toInt() != 0) lastFailure = data;
        downloadReports += id == NetReqDownload;
        installReports += id == NetReqInstall;
        done = done || id == NetReqDone;
    });
    QObject::connect(&worker, &QThread::finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    worker.start();
    application.exec();
    worker.wait();
    QCoreApplication::processEvents();
    QTextStream(stdout) << downloadReports << " download reports, " << installReports << " install reports, "
                        << (done ? "done" : "not done") << "\n"
                        << lastFailure;
    return done ? 0 : 1;
}
