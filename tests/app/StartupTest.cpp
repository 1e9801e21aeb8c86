// What the program entry shows and applies before the window: the refusal of a second start, and
// a start whose style sheet cannot be read. Built without the installer's resources, so that
// ":/qss/default" does not exist here.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/AlreadyRunning.h"
#include "app/StyleSheet.h"

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void refusalTellsTheUserToCloseTheClient();
    void missingStyleSheetLeavesTheApplicationUnstyled();
};

void StartupTest::refusalTellsTheUserToCloseTheClient()
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The box is modal: it is read and closed from the event loop it runs.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    showAlreadyRunningMessage();
    QCOMPARE(title, QString::fromUtf8(u8"Ormvale云电脑"));
    QCOMPARE(text, QString::fromUtf8(u8"请先关闭客户端再试一次！"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void StartupTest::missingStyleSheetLeavesTheApplicationUnstyled()
{
    QVERIFY(!QFile::exists(":/qss/default"));
    bool messageShown = false;
    QTimer::singleShot(0, [&] {
        if (QApplication::activeModalWidget() == nullptr) return;
        messageShown = true;
        QApplication::activeModalWidget()->close();
    });
    applyInstallerStyleSheet(*qApp);
    QCoreApplication::processEvents();
    QVERIFY(qApp->styleSheet().isEmpty());
    QVERIFY(!messageShown);
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
