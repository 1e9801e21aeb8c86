// The installer's one window: a frameless 600-pixel picture window that waits for the user's
// agreement (install mode) or updates the recorded install at once (update mode), runs the install
// worker, follows its reports and ends with the product registered and an open button.
//
// The window's state lives in its widgets (which are visible, what the install button reads), not
// in a variable of its own. Construction, carousel and dragging: QuenvikUpDate.cpp; the user's
// actions: QuenvikUpDateActions.cpp; the worker's reports and completion: QuenvikUpDateReports.cpp.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class OVInstallThread;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QTimer;

class QuenvikUpDate : public QWidget {
    Q_OBJECT

public:
    explicit QuenvikUpDate(QWidget* parent = nullptr);

protected:
    // Drag-to-move, since the window has no title bar.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Refuses a close request (Alt+F4, the taskbar's close) while the worker runs: ending the
    // process then would leave a half-written installation and the package file behind.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // A worker report (ids and texts in worker/WorkerReport.h), always on the GUI thread.
    void slt_netReqFinish(int type, const QString& data);

private:
    void showNextCarouselPicture();
    // Install mode's install button and update mode's start: the controls give way to the
    // progress, and the worker starts with the install folder shown.
    void startInstallation();

    void onCloseClicked();
    void onInstallClicked();
    void onProtocolLinkActivated(const QString& link);
    void onCustomClicked();
    void onSelectPathClicked(const QString& programFilesFolder);
    void setCustomAreaOpen(bool open);

    // After the worker's last report (a failure or done) it only removes its package file and
    // ends; waiting for that keeps the close that follows from being refused, and keeps the
    // process from ending before the file is gone.
    void waitForWorkerEnd();
    void showFailureAndClose(const QString& message, const QString& error);
    void showProgress(int total, int received, int offset);
    void completeInstallation();
    void createDesktopShortcut(const QString& clientPath);
    void writeRegistration(const QString& installFolder, const QString& clientPath, const QString& uninstallerPath);

    QPoint m_ptPress;
    QTimer* m_pTimer = nullptr;
    int m_nImgIndex = 2;
    QLabel* m_pLbBackImg = nullptr;
    QLabel* m_pLbSplit = nullptr;
    QLabel* m_pLbTitleIcon_ormvale = nullptr;
    QPushButton* m_pBtnClose = nullptr;
    QPushButton* m_pBtnInstall = nullptr;
    QCheckBox* m_pCbAgree = nullptr;
    QLabel* m_pLbProtocol = nullptr;
    QPushButton* m_pBtnCustom = nullptr;
    QLineEdit* m_pEdtInstallPath = nullptr;
    QPushButton* m_pBtnSelectPath = nullptr;
    QLabel* pLbTip = nullptr;
    QLabel* m_pLbProgress = nullptr;
    QProgressBar* m_pPbDownload = nullptr;
    // No parent, so that closing the window never destroys a running thread (which aborts the
    // process); it deletes itself once finished, and one still running is abandoned at exit.
    QPointer<OVInstallThread> m_pInstallThread;
    bool m_bCustomOpen = false;
};
