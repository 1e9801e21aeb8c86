// The install worker: a thread that asks the update server for the package address, downloads
// the package next to the installer, unpacks it into the install folder and reports each stage
// to the window through netReqFinish.
#pragma once

#include <QString>
#include <QThread>

#include "worker/WorkerReport.h"

struct UnpackedEntry;

class OVInstallThread : public QThread {
    Q_OBJECT

public:
    OVInstallThread(const QString& installPath, QObject* parent);

signals:
    // id: a NetReqId; data: the report, a JSON object (WorkerReport.h).
    void netReqFinish(int id, QString data);

protected:
    void run() override;

private:
    // The package address, or empty after a failure, which has been reported.
    QString requestUpdateInfo();
    // Streams the package into a new file of the installer's own in its folder (m_strPackageFile);
    // false after a reported failure.
    bool downloadPackage(const QString& zipUrl);
    // Unpacks the package into the install folder; false after a reported failure.
    bool installPackage();
    // Sends a failure report: message and error are ReportText's texts, or error is the network
    // layer's description.
    void reportFailure(NetReqId id, const char* message, const QString& error);
    // Sends the installation's failure for an entry whose file is missing or damaged.
    void reportEntryFailure(const UnpackedEntry& entry);

    QString m_strPackageFile;
    QString m_strInstallPath;
};
