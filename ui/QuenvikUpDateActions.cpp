// What the window does with the user's actions: close, install or open, the agreement links, the
// custom install folder (see QuenvikUpDate.h).
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "ui/ClientLaunch.h"
#include "ui/QuenvikUpDate.h"
#include "ui/WindowConstants.h"
#include "worker/OVInstallThread.h"

void QuenvikUpDate::onCloseClicked()
{
    // Before completion the user is asked; once finished the window just closes.
    if (m_pBtnInstall->text() != WindowText::installNow()) {
        close();
        return;
    }
    const auto answer = QMessageBox::information(this, WindowText::notice(), QStringLiteral("确定要取消安装并退出吗?"),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) close();
}

void QuenvikUpDate::closeEvent(QCloseEvent* event)
{
    // The close button is hidden while installing; this holds off the system's close as well.
    if (m_pInstallThread && m_pInstallThread->isRunning()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void QuenvikUpDate::onInstallClicked()
{
    if (m_pBtnInstall->text() != WindowText::installNow()) {
        // The open button: the client starts only when its signature passes; the window closes
        // whatever happened, and a refusal or failure is not shown.
        launchInstalledClient(m_pEdtInstallPath->text().toStdU16String(), buildSignaturePolicy());
        close();
        return;
    }
    if (!m_pCbAgree->isChecked()) {
        QMessageBox::information(this, WindowText::notice(), QStringLiteral("请仔细阅读并同意服务协议与隐私保护指引"),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    startInstallation();
}

void QuenvikUpDate::startInstallation()
{
    m_pBtnClose->setVisible(false);
    ++m_nImgIndex;
    m_pLbBackImg->setPixmap(QPixmap(":/img/img2"));
    m_pTimer->start();
    m_pBtnInstall->setVisible(false);
    m_pCbAgree->setVisible(false);
    m_pLbProtocol->setVisible(false);
    m_pBtnCustom->setVisible(false);
    setCustomAreaOpen(false);

    m_pInstallThread = new OVInstallThread(m_pEdtInstallPath->text(), nullptr);
    connect(m_pInstallThread, &QThread::finished, m_pInstallThread, &QObject::deleteLater);
    connect(m_pInstallThread, &OVInstallThread::netReqFinish, this, &QuenvikUpDate::slt_netReqFinish,
            Qt::AutoConnection);
    m_pInstallThread->start(QThread::InheritPriority);

    pLbTip->setVisible(true);
    m_pPbDownload->setVisible(true);
    m_pLbProgress->setVisible(true);
}

void QuenvikUpDate::onProtocolLinkActivated(const QString& link)
{
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

void QuenvikUpDate::onCustomClicked()
{
    setCustomAreaOpen(!m_bCustomOpen);
}

void QuenvikUpDate::setCustomAreaOpen(bool open)
{
    resize(WindowSize::kWidth, open ? WindowSize::kHeightCustomOpen : WindowSize::kHeight);
    m_bCustomOpen = open;
    m_pEdtInstallPath->setVisible(open);
    m_pBtnSelectPath->setVisible(open);
    m_pBtnCustom->setIcon(QIcon(open ? ":/img/up" : ":/img/down"));
}

void QuenvikUpDate::onSelectPathClicked(const QString& programFilesFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择安装路径"), programFilesFolder,
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return;  // cancelled
    // The product gets a folder of its own inside the chosen one, even one named "Quenvik".
    m_pEdtInstallPath->setText(folder + QString("/%1/").arg("Quenvik"));
}
