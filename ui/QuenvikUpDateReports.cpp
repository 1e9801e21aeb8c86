// The worker's reports: progress, failure, and the completion that registers the product (see
// QuenvikUpDate.h).
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cmath>

#include "ui/ProductRegistration.h"
#include "ui/QuenvikUpDate.h"
#include "ui/WindowConstants.h"
#include "worker/OVInstallThread.h"
#include "worker/WorkerReport.h"

namespace {

// The bar is shared: the download fills it from 0 to 50, the unpacking from 50 to 100.
const int kInstallOffset = 50;

}  // namespace

// The header names the text "data", as the meta-object records it; here that would shadow
// QWidget::data.
void QuenvikUpDate::slt_netReqFinish(int type, const QString& reportText)
{
    // Text that is not a JSON object reads as an empty report: code 0, handled by its id.
    const QJsonObject report = QJsonDocument::fromJson(reportText.toUtf8()).object();
    // A failure is a failure whatever stage sends it.
    if (report.value("code").toInt(0) != 0) {
        showFailureAndClose(report.value("message").toString(), report.value("error").toString());
        return;
    }
    const int total = report.value("total").toInt(0);
    const int received = report.value("recv").toInt(0);
    switch (type) {
    case NetReqDownload: showProgress(total, received, 0); break;
    case NetReqInstall: showProgress(total, received, kInstallOffset); break;
    case NetReqDone: completeInstallation(); break;
    default: break;
    }
}

void QuenvikUpDate::waitForWorkerEnd()
{
    if (m_pInstallThread) m_pInstallThread->wait();
}

void QuenvikUpDate::showFailureAndClose(const QString& message, const QString& error)
{
    QMessageBox::critical(this, QStringLiteral("错误"), message + '\r' + error, QMessageBox::Ok, QMessageBox::NoButton);
    waitForWorkerEnd();
    close();
}

void QuenvikUpDate::showProgress(int total, int received, int offset)
{
    // No length announced (-1), or a count too large for an int (0): no share can be computed,
    // so the bar and the label keep what they show.
    if (total <= 0) return;
    // Single precision, division first, truncated, then halved: each phase is half the bar.
    const float percent = static_cast<float>(received) / static_cast<float>(total) * 100.0f;
    if (std::fabs(percent) >= 2147483648.0f) return;  // beyond an int: a report no worker sends
    const int value = static_cast<int>(percent) / 2 + offset;
    m_pPbDownload->setValue(value);  // a value out of 0..100 leaves the bar as it is
    m_pLbProgress->setText(QString("%1%").arg(value));
}

void QuenvikUpDate::completeInstallation()
{
    waitForWorkerEnd();
    m_pTimer->stop();
    const QString installFolder = m_pEdtInstallPath->text();
    const QString clientPath = installFolder + WindowText::clientFileName();
    const QString uninstallerPath = installFolder + WindowText::uninstallerFileName();
    createDesktopShortcut(clientPath);

    m_pBtnClose->setVisible(true);
    m_pBtnInstall->setVisible(true);
    m_pBtnInstall->setText(WindowText::openNow());
    m_pBtnInstall->move(210, 273);
    m_pPbDownload->setVisible(false);
    m_pLbProgress->setVisible(false);
    pLbTip->setVisible(false);
    m_pLbSplit->setVisible(false);
    m_pLbBackImg->resize(WindowSize::kWidth, WindowSize::kHeight);  // the whole window
    m_pLbBackImg->setPixmap(QPixmap(":/img/fulfill"));

    writeRegistration(installFolder, clientPath, uninstallerPath);
}

void QuenvikUpDate::createDesktopShortcut(const QString& clientPath)
{
    ProductRegistration::createDesktopShortcut(clientPath);
}

void QuenvikUpDate::writeRegistration(const QString& installFolder, const QString& clientPath,
                                      const QString& uninstallerPath)
{
    ProductRegistration::writeRegistration(installFolder, clientPath, uninstallerPath);
}
