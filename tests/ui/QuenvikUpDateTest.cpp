// The installer window on the offscreen platform, styled as the installer styles it: its widgets,
// what each action does in each state, the start that the registry calls for, the worker's
// reports, and whole installations against a local HTTP server, with the registry stand-in and
// the desktop in the test's own home folder.
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QOperatingSystemVersion>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <utility>

#include "HttpTestServer.h"
#include "TestUserProfile.h"
#include "test_support.h"
#include "app/StyleSheet.h"
#include "ui/QuenvikUpDate.h"
#include "ui/RegistryKey.h"
#include "ui/StartMode.h"
#include "worker/WorkerReport.h"

namespace {

const QString kInstallNow = QStringLiteral("立即安装");
const QString kOpenNow = QStringLiteral("立即打开");

// What a message box showed before the test answered it.
struct SeenMessageBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Runs handle on the next modal dialog of type Dialog once it is shown. Polls, since the dialog
// runs its own event loop inside the call under test.
template <typename Dialog>
void handleNextModalDialog(std::function<void(Dialog*)> handle)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, handle] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll->stop();
        poll->deleteLater();
        handle(dialog);
    });
    poll->start();
}

// Answers the next message box with answer, and records what it showed.
std::shared_ptr<SeenMessageBox> answerNextMessageBox(QMessageBox::StandardButton answer)
{
    auto seen = std::make_shared<SeenMessageBox>();
    handleNextModalDialog<QMessageBox>([seen, answer](QMessageBox* box) {
        *seen = {true, box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                 box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton};
        box->button(answer)->click();
    });
    return seen;
}

// Records where the next folder dialog opened, then chooses folder, or cancels when it is empty.
std::shared_ptr<QString> answerNextFolderDialog(const QString& folder)
{
    auto openedAt = std::make_shared<QString>();
    handleNextModalDialog<QFileDialog>([openedAt, folder](QFileDialog* dialog) {
        *openedAt = dialog->directory().absolutePath();
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(folder);
        QMetaObject::invokeMethod(dialog, "accept");  // as the dialog's own button does
    });
    return openedAt;
}

QImage imageOf(const QString& resource)
{
    return QImage(resource).convertToFormat(QImage::Format_ARGB32);
}

bool showsPicture(QLabel* label, const QString& resource)
{
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32) == imageOf(resource);
}

bool showsIcon(QPushButton* button, const QString& resource)
{
    return button->icon().pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32) == imageOf(resource);
}

// Sends a mouse event to a child as the system would; ignored presses travel to the window.
void sendMouse(QWidget* child, QEvent::Type type, QPoint localPos, Qt::MouseButton button)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, localPos, child->mapToGlobal(localPos), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
    QApplication::sendEvent(child, &event);
}

// The application in the style named while this lives, then in the style given back (the style
// sheet stays, over either).
class ApplicationStyle {
public:
    ApplicationStyle(const QString& name, QString givenBack) : m_givenBack(std::move(givenBack))
    {
        QApplication::setStyle(name);
    }
    ~ApplicationStyle() { QApplication::setStyle(m_givenBack); }
    ApplicationStyle(const ApplicationStyle&) = delete;
    ApplicationStyle& operator=(const ApplicationStyle&) = delete;

private:
    QString m_givenBack;
};

// How many pixels of the middle row of a progress bar's picture show the style sheet's chunk
// (#C6EC4B) rather than its groove (#EBEBEB): the two differ most in blue, so a pixel counts when
// it is nearer the chunk's blue, as the anti-aliased rounded ends are from half covered on.
int chunkPixelsInMiddleRow(const QImage& bar)
{
    const int middle = bar.height() / 2;
    const int threshold = (QColor("#C6EC4B").blue() + QColor("#EBEBEB").blue()) / 2;
    int count = 0;
    for (int x = 0; x < bar.width(); ++x)
        if (bar.pixelColor(x, middle).blue() < threshold) ++count;
    return count;
}

// How the window starts.
enum class Start { Install, InstallWithFolderShown, Update };

// The uninstall entry's two values that name the installation's files, as the registration
// writes them (and earlier versions did) for folder.
QStringList uninstallEntryOf(const QString& folder)
{
    return {folder + "QuenvikClient.exe", "\"" + folder + "uninstall.exe\""};
}

void writeUninstallEntry(const QString& displayIcon, const QString& uninstallString)
{
    const auto entry = openRegistryKey(kUninstallKeyPath);
    if (!displayIcon.isEmpty()) entry->setValue("DisplayIcon", displayIcon);
    if (!uninstallString.isEmpty()) entry->setValue("UninstallString", uninstallString);
}

// The first drive letter with no drive behind it ("B:"), for Windows.
QString missingDrive()
{
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        if (!QFileInfo::exists(QString("%1:/").arg(letter))) return QString("%1:").arg(letter);
    }
    return {};
}

// A path as this system's files take it: backslashes separate only on Windows.
QString onDisk(QString path)
{
    return path.replace('\\', '/');
}

}  // namespace

class QuenvikUpDateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void compiledInResources_data();
    void compiledInResources();
    void styleSheetIsUtf8WithByteOrderMarkAndCrLf();

    void readyWindow();
    void closeInReadyAsks_data();
    void closeInReadyAsks();
    void installNeedsTheAgreement();
    void agreementLinksOpenTheSitesPages();
    void customAreaOpensAndCloses();
    void browsing_data();
    void browsing();
    void dragging_data();
    void dragging();

    void progressReports_data();
    void progressReports();
    void failureReports_data();
    void failureReports();
    void progressBarShowsTheValue_data();
    void progressBarShowsTheValue();

    void installationFromReadyToFinished();
    void updateModeInstallsIntoTheRecordedFolder();
    void startMode_data();
    void startMode();
    void closeRequestsAreRefusedWhileTheWorkerRuns_data();
    void closeRequestsAreRefusedWhileTheWorkerRuns();

    // Receives the pages that the window hands to the browser.
    void openedInBrowser(const QUrl& url) { m_openedUrls.append(url); }

private:
    template <typename Widget>
    Widget* child(QuenvikUpDate& window, const char* objectName)
    {
        auto* widget = window.findChild<Widget*>(objectName);
        if (widget == nullptr) qFatal("no %s", objectName);
        return widget;
    }
    QString recordedValue(const QString& key, const QString& name) const
    {
        return openRegistryKey(key)->value(name).toString();
    }
    void offerPackage();
    // Waits until the window has finished the installation its worker runs.
    bool waitForFinished(QuenvikUpDate& window);

    HttpTestServer* m_server = nullptr;
    QByteArray m_package;
    std::unique_ptr<TestUserProfile> m_profile;
    QString m_programFiles;
    QList<QUrl> m_openedUrls;
    QString m_startStyle;  // the application's own, before any test chose one
};

void QuenvikUpDateTest::initTestCase()
{
    m_startStyle = QApplication::style()->objectName();
    applyInstallerStyleSheet(*qApp);
    QVERIFY2(!qApp->styleSheet().isEmpty(), "the style sheet did not load");
    m_server = new HttpTestServer(QUENVIK_TEST_HTTP_PORT, this);
    QVERIFY2(m_server->isListening(), "the test port is taken");
    m_package = QByteArray::fromStdString(test_support::readFileBytes(test_support::fixtureArchive("window-package")));
    QVERIFY(!m_package.isEmpty());
    QDesktopServices::setUrlHandler("https", this, "openedInBrowser");
}

void QuenvikUpDateTest::init()
{
    // A user of the test's own, with a program-files folder in the profile's folder.
    m_profile = std::make_unique<TestUserProfile>();
    m_programFiles = m_profile->folder() + "/Program Files";
    QDir().mkpath(m_programFiles);
    qputenv("ProgramFiles", m_programFiles.toUtf8());
    m_openedUrls.clear();
}

void QuenvikUpDateTest::cleanup()
{
    m_profile.reset();
}


void QuenvikUpDateTest::offerPackage()
{
    m_server->answer("/pkg/package.zip", {200, m_package});
    m_server->answer("/PC/zrt_updateInfo", {200, R"({"zipUrl": ")" + m_server->baseUrl() + R"(/pkg/package.zip"})"});
}

bool QuenvikUpDateTest::waitForFinished(QuenvikUpDate& window)
{
    auto* button = child<QPushButton>(window, "m_pBtnInstall");
    return QTest::qWaitFor([&] { return button->text() == kOpenNow || !window.isVisible(); }, 30000) &&
           button->text() == kOpenNow;
}

void QuenvikUpDateTest::compiledInResources_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    const QSize picture(600, 326);
    QTest::newRow("first picture") << ":/img/img1" << QByteArray("png") << picture;
    QTest::newRow("carousel 2") << ":/img/img2" << QByteArray("png") << picture;
    QTest::newRow("carousel 3") << ":/img/img3" << QByteArray("png") << picture;
    QTest::newRow("carousel 4, a JPEG without extension") << ":/img/img4" << QByteArray("jpeg") << picture;
    QTest::newRow("finished") << ":/img/fulfill" << QByteArray("png") << QSize(600, 466);
    QTest::newRow("toggle closed") << ":/img/down" << QByteArray("png") << QSize(20, 20);
    QTest::newRow("toggle open") << ":/img/up" << QByteArray("png") << QSize(20, 20);
    QTest::newRow("check mark") << ":/img/check" << QByteArray("png") << QSize(16, 16);
    QTest::newRow("close") << ":/img/close" << QByteArray("png") << QSize(22, 22);
    QTest::newRow("close under the mouse") << ":/img/close_hover" << QByteArray("png") << QSize(22, 22);
    QTest::newRow("logo") << ":/img/title_icon_ormvale" << QByteArray("png") << QSize(96, 24);
}

void QuenvikUpDateTest::compiledInResources()
{
    QFETCH(QString, resource);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QImageReader reader(resource);
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
}

void QuenvikUpDateTest::styleSheetIsUtf8WithByteOrderMarkAndCrLf()
{
    QFile file(":/qss/default");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QVERIFY(bytes.endsWith("}\r\n"));
    // The application reads it as text, without the mark.
    QVERIFY(qApp->styleSheet().startsWith("* {"));
    QVERIFY(qApp->styleSheet().contains("QuenvikUpDate {"));
}

void QuenvikUpDateTest::readyWindow()
{
    QuenvikUpDate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.metaObject()->className(), "QuenvikUpDate");
    QCOMPARE(window.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    QCOMPARE(window.size(), QSize(600, 426));

    struct Expected {
        const char* name;
        const char* className;
        // An empty size: the size hint decides, not checked here. Buttons that the style sheet
        // gives no border of their own keep the style's one-pixel frame around its sizes.
        QRect geometry;
        bool visible;
    };
    const Expected widgets[] = {
        {"m_pLbBackImg", "QLabel", {0, 0, 600, 326}, true},
        {"m_pLbSplit", "QLabel", {0, 323, 600, 3}, true},
        {"m_pLbTitleIcon_ormvale", "QLabel", {14, 14, 120, 27}, true},
        {"m_pBtnClose", "QPushButton", {564, 14, 22 + 2, 22 + 2}, true},
        {"pLbTip", "QLabel", {60, 353, 0, 0}, false},
        {"m_pLbProgress", "QLabel", {490, 353, 0, 0}, false},
        {"m_pPbDownload", "QProgressBar", {60, 388, 480, 8}, false},
        {"m_pBtnInstall", "QPushButton", {211, 305, 179, 43}, true},
        {"m_pCbAgree", "QCheckBox", {30, 380, 0, 0}, true},
        {"m_pLbProtocol", "QLabel", {160, 380, 0, 0}, true},
        {"m_pBtnCustom", "QPushButton", {484, 378, 86 + 2, 20 + 2}, true},
        {"m_pEdtInstallPath", "QLineEdit", {30, 414, 0, 0}, false},
        {"m_pBtnSelectPath", "QPushButton", {502, 414, 0, 0}, false},
    };
    // Stacking order is creation order.
    const QObjectList children = window.children();
    int lastIndex = -1;
    for (const Expected& expected : widgets) {
        auto* widget = window.findChild<QWidget*>(expected.name);
        QVERIFY2(widget != nullptr, expected.name);
        QCOMPARE(widget->metaObject()->className(), expected.className);
        QCOMPARE(widget->pos(), expected.geometry.topLeft());
        if (!expected.geometry.size().isEmpty()) QCOMPARE(widget->size(), expected.geometry.size());
        QVERIFY2(widget->isVisible() == expected.visible, expected.name);
        const int index = children.indexOf(widget);
        QVERIFY2(index > lastIndex, expected.name);
        lastIndex = index;
    }

    QCOMPARE(child<QPushButton>(window, "m_pBtnInstall")->text(), kInstallNow);
    QCOMPARE(child<QCheckBox>(window, "m_pCbAgree")->text(), QStringLiteral("我已仔细阅读并同意"));
    QVERIFY(!child<QCheckBox>(window, "m_pCbAgree")->isChecked());
    QCOMPARE(child<QPushButton>(window, "m_pBtnCustom")->text(), QStringLiteral("自定义安装"));
    QCOMPARE(child<QPushButton>(window, "m_pBtnCustom")->layoutDirection(), Qt::RightToLeft);
    QVERIFY(showsIcon(child<QPushButton>(window, "m_pBtnCustom"), ":/img/down"));
    QCOMPARE(child<QPushButton>(window, "m_pBtnSelectPath")->text(), QStringLiteral("浏览"));
    QCOMPARE(child<QLabel>(window, "pLbTip")->text(), QStringLiteral("正在安装Ormvale云电脑"));
    QCOMPARE(child<QLabel>(window, "m_pLbProgress")->text(), QString("0%"));
    QCOMPARE(child<QLabel>(window, "m_pLbProgress")->alignment(), Qt::AlignRight);
    QCOMPARE(child<QProgressBar>(window, "m_pPbDownload")->value(), 0);
    QCOMPARE(child<QProgressBar>(window, "m_pPbDownload")->maximum(), 100);
    QVERIFY(showsPicture(child<QLabel>(window, "m_pLbBackImg"), ":/img/img1"));
    auto* installPath = child<QLineEdit>(window, "m_pEdtInstallPath");
    QCOMPARE(installPath->text(), m_programFiles + "\\Quenvik\\");
    QVERIFY(installPath->isReadOnly());
    // The style sheet's colours reach the widgets.
    QCOMPARE(window.grab().toImage().pixelColor(300, 324), QColor("#C6EC4B"));
    QCOMPARE(window.grab().toImage().pixelColor(300, 410), QColor("#111113"));
}

void QuenvikUpDateTest::closeInReadyAsks_data()
{
    QTest::addColumn<bool>("customAreaOpen");
    QTest::addColumn<bool>("yes");
    QTest::newRow("no keeps the window") << false << false;
    QTest::newRow("yes closes it") << false << true;
    QTest::newRow("custom area open, no") << true << false;
    QTest::newRow("custom area open, yes") << true << true;
}

void QuenvikUpDateTest::closeInReadyAsks()
{
    QFETCH(bool, customAreaOpen);
    QFETCH(bool, yes);
    QuenvikUpDate window;
    window.show();
    if (customAreaOpen) child<QPushButton>(window, "m_pBtnCustom")->click();
    const QSize size = window.size();

    const auto box = answerNextMessageBox(yes ? QMessageBox::Yes : QMessageBox::No);
    child<QPushButton>(window, "m_pBtnClose")->click();
    QVERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("提示"));
    QCOMPARE(box->text, QStringLiteral("确定要取消安装并退出吗?"));
    QCOMPARE(box->icon, QMessageBox::Information);
    QCOMPARE(box->buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box->defaultButton, QMessageBox::No);
    QCOMPARE(window.isVisible(), !yes);
    QCOMPARE(window.size(), size);
}

void QuenvikUpDateTest::installNeedsTheAgreement()
{
    offerPackage();
    const int requestsBefore = m_server->requestedPaths().size();
    QuenvikUpDate window;
    window.show();
    const auto box = answerNextMessageBox(QMessageBox::Ok);
    child<QPushButton>(window, "m_pBtnInstall")->click();
    QVERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("提示"));
    QCOMPARE(box->text, QStringLiteral("请仔细阅读并同意服务协议与隐私保护指引"));
    QCOMPARE(box->icon, QMessageBox::Information);
    QCOMPARE(box->buttons, QMessageBox::Ok);

    // Nothing changed and no worker started.
    QVERIFY(child<QPushButton>(window, "m_pBtnInstall")->isVisible());
    QVERIFY(child<QPushButton>(window, "m_pBtnClose")->isVisible());
    QVERIFY(!child<QLabel>(window, "pLbTip")->isVisible());
    QVERIFY(showsPicture(child<QLabel>(window, "m_pLbBackImg"), ":/img/img1"));
    QTest::qWait(100);
    QCOMPARE(m_server->requestedPaths().size(), requestsBefore);
}

void QuenvikUpDateTest::agreementLinksOpenTheSitesPages()
{
    QuenvikUpDate window;
    auto* links = child<QLabel>(window, "m_pLbProtocol");
    QCOMPARE(links->alignment(), Qt::AlignLeft);
    QVERIFY(!links->openExternalLinks());
    const QString text = links->text();
    QVERIFY(Qt::mightBeRichText(text));
    QVERIFY(text.contains(QStringLiteral(">《Ormvale云游戏许可及服务协议》</a> 和 <a")));
    QVERIFY(text.contains(QStringLiteral(">《隐私保护指引》</a>")));

    // Activating each link hands its address to the browser; the window does not change.
    QRegularExpressionMatchIterator hrefs = QRegularExpression("href=\"([^\"]+)\"").globalMatch(text);
    while (hrefs.hasNext()) emit links->linkActivated(hrefs.next().captured(1));
    QCOMPARE(m_openedUrls,
             QList<QUrl>({QUrl("https://www.quenvik.com/serve.html"), QUrl("https://www.quenvik.com/secret.html")}));
    QVERIFY(links->isVisibleTo(&window));
}

void QuenvikUpDateTest::customAreaOpensAndCloses()
{
    QuenvikUpDate window;
    window.show();
    auto* toggle = child<QPushButton>(window, "m_pBtnCustom");
    auto* installPath = child<QLineEdit>(window, "m_pEdtInstallPath");
    auto* browse = child<QPushButton>(window, "m_pBtnSelectPath");

    toggle->click();
    QCOMPARE(window.size(), QSize(600, 466));
    QVERIFY(installPath->isVisible() && browse->isVisible());
    QVERIFY(showsIcon(toggle, ":/img/up"));
    // The style sheet's sizes, with the border and the padding it gives.
    QCOMPARE(installPath->size(), QSize(434 + 2 + 28, 30 + 2));
    QCOMPARE(browse->size(), QSize(68 + 2, 30 + 2));
    QCOMPARE(toggle->text(), QStringLiteral("自定义安装"));

    installPath->setText("/chosen/Quenvik/");
    toggle->click();
    QCOMPARE(window.size(), QSize(600, 426));
    QVERIFY(!installPath->isVisible() && !browse->isVisible());
    QVERIFY(showsIcon(toggle, ":/img/down"));
    QCOMPARE(installPath->text(), QString("/chosen/Quenvik/"));
}

void QuenvikUpDateTest::browsing_data()
{
    QTest::addColumn<QString>("chosen");  // relative to the home folder; "<root>" is the root; empty cancels
    QTest::addColumn<QString>("expected");
    QTest::newRow("a folder gets a product folder") << "Games" << "<home>/Games/Quenvik/";
    QTest::newRow("even one named Quenvik") << "Quenvik" << "<home>/Quenvik/Quenvik/";
    QTest::newRow("the root: the slash doubles") << "<root>" << "<root>/Quenvik/";
    QTest::newRow("cancelled: unchanged") << "" << "<default>";
}

void QuenvikUpDateTest::browsing()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    const QString home = QDir(m_profile->folder()).canonicalPath();
    // "/" here, "C:/" on Windows.
    QString folder = chosen == "<root>" ? QDir::rootPath() : chosen;
    if (!chosen.isEmpty() && chosen != "<root>") {
        folder = home + "/" + chosen;
        QDir().mkpath(folder);
    }
    expected.replace("<home>", home).replace("<root>", QDir::rootPath()).replace("<default>", m_programFiles + "\\Quenvik\\");

    QuenvikUpDate window;
    window.show();
    child<QPushButton>(window, "m_pBtnCustom")->click();
    const auto openedAt = answerNextFolderDialog(folder);
    child<QPushButton>(window, "m_pBtnSelectPath")->click();
    QCOMPARE(*openedAt, QDir(m_programFiles).canonicalPath());
    QCOMPARE(child<QLineEdit>(window, "m_pEdtInstallPath")->text(), expected);

    // The dialog opens at the program-files folder again, not at the folder shown.
    const auto openedAgain = answerNextFolderDialog({});
    child<QPushButton>(window, "m_pBtnSelectPath")->click();
    QCOMPARE(*openedAgain, QDir(m_programFiles).canonicalPath());
    QCOMPARE(child<QLineEdit>(window, "m_pEdtInstallPath")->text(), expected);
}

void QuenvikUpDateTest::dragging_data()
{
    QTest::addColumn<QString>("pressedOn");
    QTest::addColumn<QPoint>("pressAt");  // in the pressed widget
    QTest::addColumn<int>("pressedButton");
    QTest::addColumn<bool>("moves");
    QTest::newRow("by the picture") << "m_pLbBackImg" << QPoint(200, 150) << int(Qt::LeftButton) << true;
    QTest::newRow("with the right button") << "m_pLbBackImg" << QPoint(200, 150) << int(Qt::RightButton) << true;
    QTest::newRow("by the logo") << "m_pLbTitleIcon_ormvale" << QPoint(5, 5) << int(Qt::LeftButton) << true;
    QTest::newRow("the top left pixel does not start a drag") << "m_pLbBackImg" << QPoint(0, 0) << int(Qt::LeftButton)
                                                             << false;
    QTest::newRow("a button keeps its press") << "m_pBtnCustom" << QPoint(5, 5) << int(Qt::LeftButton) << false;
}

void QuenvikUpDateTest::dragging()
{
    QFETCH(QString, pressedOn);
    QFETCH(QPoint, pressAt);
    QFETCH(int, pressedButton);
    const auto button = static_cast<Qt::MouseButton>(pressedButton);
    QFETCH(bool, moves);
    QuenvikUpDate window;
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pressed = child<QWidget>(window, qPrintable(pressedOn));
    const QPoint start = window.pos();

    sendMouse(pressed, QEvent::MouseButtonPress, pressAt, button);
    sendMouse(pressed, QEvent::MouseMove, pressAt + QPoint(30, 20), button);
    QCOMPARE(window.pos(), moves ? start + QPoint(30, 20) : start);
    // After the release, moving the mouse leaves the window where it is.
    sendMouse(pressed, QEvent::MouseButtonRelease, pressAt + QPoint(30, 20), button);
    const QPoint released = window.pos();
    sendMouse(window.childAt(10, 100), QEvent::MouseMove, QPoint(60, 60), Qt::LeftButton);
    QCOMPARE(window.pos(), released);
}

void QuenvikUpDateTest::progressReports_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("label");
    QTest::newRow("download half: a quarter of the bar") << int(NetReqDownload)
                                                          << WorkerReport::downloadProgress(1024, 2048) << 25 << "25%";
    QTest::newRow("download a third: single precision, truncated, halved")
        << int(NetReqDownload) << WorkerReport::downloadProgress(1, 3) << 16 << "16%";
    QTest::newRow("first of four entries") << int(NetReqInstall) << WorkerReport::installProgress(1, 4) << 62 << "62%";
    QTest::newRow("last entry") << int(NetReqInstall) << WorkerReport::installProgress(4, 4) << 100 << "100%";
    QTest::newRow("no length announced: unchanged")
        << int(NetReqDownload) << WorkerReport::downloadProgress(5000, -1) << 0 << "0%";
    QTest::newRow("a count beyond an int reads as 0: unchanged")
        << int(NetReqDownload) << WorkerReport::downloadProgress(1, qint64(3) << 31) << 0 << "0%";
    QTest::newRow("update info: nothing") << int(NetReqUpdateInfo) << R"({"code": 0, "total": 2, "recv": 1})" << 0
                                          << "0%";
    QTest::newRow("not JSON: an empty report") << int(NetReqDownload) << "total=2" << 0 << "0%";
}

void QuenvikUpDateTest::progressReports()
{
    QFETCH(int, id);
    QFETCH(QString, report);
    QFETCH(int, bar);
    QFETCH(QString, label);
    QuenvikUpDate window;
    window.show();
    QVERIFY(QMetaObject::invokeMethod(&window, "slt_netReqFinish", Q_ARG(int, id), Q_ARG(QString, report)));
    QCOMPARE(child<QProgressBar>(window, "m_pPbDownload")->value(), bar);
    QCOMPARE(child<QLabel>(window, "m_pLbProgress")->text(), label);
    QVERIFY(window.isVisible());
}

void QuenvikUpDateTest::failureReports_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("boxText");
    QTest::newRow("download failure")
        << int(NetReqDownload) << WorkerReport::failure(QStringLiteral("下载文件失败，请确认网络正常！"), "Connection refused")
        << QStringLiteral("下载文件失败，请确认网络正常！\rConnection refused");
    QTest::newRow("code is read before the id") << int(NetReqDone) << WorkerReport::failure("message", "error")
                                                << "message\rerror";
    QTest::newRow("no error: the text ends with the carriage return")
        << int(NetReqInstall) << R"({"code": 1, "message": "only a message"})" << "only a message\r";
}

void QuenvikUpDateTest::failureReports()
{
    QFETCH(int, id);
    QFETCH(QString, report);
    QFETCH(QString, boxText);
    QuenvikUpDate window;
    window.show();
    const auto box = answerNextMessageBox(QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&window, "slt_netReqFinish", Q_ARG(int, id), Q_ARG(QString, report)));
    QVERIFY(box->shown);
    QCOMPARE(box->title, QStringLiteral("错误"));
    QCOMPARE(box->text, boxText);
    QCOMPARE(box->icon, QMessageBox::Critical);
    QCOMPARE(box->buttons, QMessageBox::Ok);
    QVERIFY(!window.isVisible());
    QCOMPARE(child<QPushButton>(window, "m_pBtnInstall")->text(), kInstallNow);
}

void QuenvikUpDateTest::progressBarShowsTheValue_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("value");
    // The installer's style on Windows with visual styles, the classic one Windows falls back to
    // without them, and Fusion, the one elsewhere: those this build has.
    for (const QString& style : QStringList{"windowsvista", "Windows", "Fusion"}) {
        if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive)) continue;
        for (const int value : {0, 1, 12, 26, 50, 99, 100})
            QTest::addRow("%s at %d%%", qPrintable(style), value) << style << value;
    }
}

// What the screen shows of the bar, not a fresh rendering of it (QWidget::grab paints the current
// value whatever the screen shows): the window gets the worker's reports in small steps, as in an
// installation, and paints between them.
void QuenvikUpDateTest::progressBarShowsTheValue()
{
    QFETCH(QString, style);
    QFETCH(int, value);
    const ApplicationStyle applicationStyle(style, m_startStyle);
    QuenvikUpDate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window as an installation shows it, without a worker: the controls of the ready state
    // that lie over the bar hidden, the bar shown.
    for (const char* name : {"m_pBtnInstall", "m_pCbAgree", "m_pLbProtocol", "m_pBtnCustom"})
        child<QWidget>(window, name)->hide();
    for (const char* name : {"pLbTip", "m_pLbProgress", "m_pPbDownload"}) child<QWidget>(window, name)->show();
    auto* bar = child<QProgressBar>(window, "m_pPbDownload");
    QCoreApplication::processEvents();

    constexpr int kSteps = 200;  // a quarter percent of the bar each
    for (const int id : {NetReqDownload, NetReqInstall}) {
        for (int step = 0; step <= kSteps && bar->value() < value; ++step) {
            const QString report = id == NetReqDownload ? WorkerReport::downloadProgress(step, kSteps)
                                                        : WorkerReport::installProgress(step, kSteps);
            QVERIFY(QMetaObject::invokeMethod(&window, "slt_netReqFinish", Q_ARG(int, id), Q_ARG(QString, report)));
            QCoreApplication::processEvents();
        }
    }
    QCOMPARE(bar->value(), value);
    QCOMPARE(child<QLabel>(window, "m_pLbProgress")->text(), QString("%1%").arg(value));

    const QImage shown = window.screen()->grabWindow(window.winId(), bar->x(), bar->y(), bar->width(), bar->height())
                             .toImage();
    QCOMPARE(shown.size(), bar->size());
    const int expectedWidth = bar->width() * value / 100;
    const int shownWidth = chunkPixelsInMiddleRow(shown);
    const QString shownText = QString("the bar shows %1 pixels of chunk, not %2").arg(shownWidth).arg(expectedWidth);
    QVERIFY2(std::abs(shownWidth - expectedWidth) <= 2, qPrintable(shownText));
}

void QuenvikUpDateTest::installationFromReadyToFinished()
{
    offerPackage();
    const QString installFolder = m_programFiles + "\\Quenvik\\";
    const QString installedAt = m_programFiles + "/Quenvik/";
    {
        QuenvikUpDate window;
        window.show();
        auto* backImage = child<QLabel>(window, "m_pLbBackImg");
        auto* install = child<QPushButton>(window, "m_pBtnInstall");
        child<QPushButton>(window, "m_pBtnCustom")->click();  // closed again by the start
        child<QCheckBox>(window, "m_pCbAgree")->setChecked(true);
        install->click();

        // Installing. The reports wait in the queue until this thread's event loop runs.
        QCOMPARE(window.size(), QSize(600, 426));
        for (const char* hidden : {"m_pBtnClose", "m_pBtnInstall", "m_pCbAgree", "m_pLbProtocol", "m_pBtnCustom",
                                   "m_pEdtInstallPath", "m_pBtnSelectPath"})
            QVERIFY2(!child<QWidget>(window, hidden)->isVisible(), hidden);
        for (const char* shown : {"pLbTip", "m_pPbDownload", "m_pLbProgress", "m_pLbSplit", "m_pLbTitleIcon_ormvale"})
            QVERIFY2(child<QWidget>(window, shown)->isVisible(), shown);
        QVERIFY(showsIcon(child<QPushButton>(window, "m_pBtnCustom"), ":/img/down"));
        QCOMPARE(child<QLabel>(window, "pLbTip")->text(), QStringLiteral("正在安装Ormvale云电脑"));
        QCOMPARE(child<QProgressBar>(window, "m_pPbDownload")->size(), QSize(480, 8));
        QVERIFY(child<QLabel>(window, "m_pLbProgress")->width() >= 50);

        // The carousel: picture 2 at once, then 3, 4, 2, 3 every 3 seconds.
        auto* timer = window.findChild<QTimer*>();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 3000);
        QVERIFY(showsPicture(backImage, ":/img/img2"));
        for (int picture : {3, 4, 2, 3}) {
            QMetaObject::invokeMethod(timer, "timeout");
            QVERIFY(showsPicture(backImage, QString(":/img/img%1").arg(picture)));
        }

        QVERIFY(waitForFinished(window));
        QVERIFY(!timer->isActive());
        QVERIFY(install->isVisible() && child<QWidget>(window, "m_pBtnClose")->isVisible());
        QCOMPARE(install->geometry(), QRect(210, 273, 179, 43));
        for (const char* hidden : {"m_pPbDownload", "m_pLbProgress", "pLbTip", "m_pLbSplit"})
            QVERIFY2(!child<QWidget>(window, hidden)->isVisible(), hidden);
        QCOMPARE(backImage->size(), QSize(600, 426));
        QVERIFY(showsPicture(backImage, ":/img/fulfill"));
        QCOMPARE(child<QProgressBar>(window, "m_pPbDownload")->value(), 100);
        QCOMPARE(child<QLabel>(window, "m_pLbProgress")->text(), QString("100%"));

        // Installed, registered, and a shortcut to the client.
        QVERIFY(QFile::exists(installedAt + "QuenvikClient.exe"));
        QVERIFY(QFile::exists(installedAt + "uninstall.exe"));
        QCOMPARE(QFileInfo(installedAt + "data/assets.bin").size(), 100000);
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/package.zip"));
        // Nothing lands outside the install folder, such as a folder named after the whole path.
        QCOMPARE(QDir(m_profile->folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 m_profile->entriesOfTheProfile() << "Program Files");
        QCOMPARE(recordedValue(kProductKeyPath, "path"), installFolder);
        QCOMPARE(recordedValue(kProductKeyPath, "pchannl"), QString("zrt_ardent_vell_3"));
        QCOMPARE(recordedValue(kUninstallKeyPath, "UninstallString"), "\"" + installFolder + "uninstall.exe\"");
        QCOMPARE(recordedValue(kUninstallKeyPath, "DisplayName"), QStringLiteral("Ormvale云电脑"));
        QCOMPARE(openRegistryKey(kUninstallKeyPath)->allKeys().size(), 7);
        QCOMPARE(QFileInfo(m_profile->desktopShortcut()).symLinkTarget(),
                 QFileInfo(installedAt + "QuenvikClient.exe").absoluteFilePath());

        // The open button: the unsigned client is not started, and the window closes.
        install->click();
        QVERIFY(!window.isVisible());
        QTest::qWait(200);
        QVERIFY(!QFile::exists(installedAt + "client-started"));
    }

    // The next start updates the recorded folder by itself.
    QFile::remove(installedAt + "uninstall.exe");
    QuenvikUpDate next;
    next.show();
    QCOMPARE(child<QLabel>(next, "pLbTip")->text(), QStringLiteral("正在更新Ormvale云电脑"));
    QVERIFY(waitForFinished(next));
    QVERIFY(QFile::exists(installedAt + "uninstall.exe"));
}

void QuenvikUpDateTest::updateModeInstallsIntoTheRecordedFolder()
{
    offerPackage();
    // A browsed folder, recorded with slashes by both keys, is used exactly as recorded.
    const QString recorded = m_profile->folder() + "/Games/Quenvik/";
    openRegistryKey(kProductKeyPath)->setValue("path", recorded);
    const QStringList entry = uninstallEntryOf(recorded);
    writeUninstallEntry(entry[0], entry[1]);
    const int requestsBefore = m_server->requestedPaths().size();

    QuenvikUpDate window;
    // The worker runs before the window is shown.
    for (const char* hidden : {"m_pBtnClose", "m_pBtnInstall", "m_pCbAgree", "m_pLbProtocol", "m_pBtnCustom",
                               "m_pEdtInstallPath", "m_pBtnSelectPath"})
        QVERIFY2(!child<QWidget>(window, hidden)->isVisibleTo(&window), hidden);
    for (const char* shown : {"pLbTip", "m_pPbDownload", "m_pLbProgress"})
        QVERIFY2(child<QWidget>(window, shown)->isVisibleTo(&window), shown);
    QCOMPARE(child<QLabel>(window, "pLbTip")->text(), QStringLiteral("正在更新Ormvale云电脑"));
    QVERIFY(showsPicture(child<QLabel>(window, "m_pLbBackImg"), ":/img/img2"));
    QCOMPARE(child<QLineEdit>(window, "m_pEdtInstallPath")->text(), recorded);
    window.show();

    QVERIFY(waitForFinished(window));
    QCOMPARE(m_server->requestedPaths().mid(requestsBefore),
             QList<QByteArray>({"/PC/zrt_updateInfo", "/pkg/package.zip"}));
    QVERIFY(QFile::exists(recorded + "QuenvikClient.exe"));
    QCOMPARE(recordedValue(kUninstallKeyPath, "DisplayIcon"), recorded + "QuenvikClient.exe");

    // Finished: the close button closes without a question.
    child<QPushButton>(window, "m_pBtnClose")->click();
    QVERIFY(!window.isVisible());
}

void QuenvikUpDateTest::startMode_data()
{
    // In the texts, <home> stands for a folder of the test's own, <default> for the default
    // folder, <missing> for a drive that is not there.
    QTest::addColumn<QVariant>("userFolder");  // the per-user value "path"; invalid: none
    QTest::addColumn<QString>("displayIcon");  // the uninstall entry's values; empty: none
    QTest::addColumn<QString>("uninstallString");
    QTest::addColumn<int>("start");  // a Start
    QTest::addColumn<QString>("pathLine");
    const auto addRow = [](const char* name, const QVariant& userFolder, const QStringList& entry, Start start,
                           const QString& pathLine) {
        QTest::newRow(name) << userFolder << entry.value(0) << entry.value(1) << int(start) << pathLine;
    };
    const QString games = "<home>/Games/Quenvik/";

    addRow("the folder the entry records: updated", games, uninstallEntryOf(games), Start::Update, games);
    addRow("the default folder the entry records: updated", "<default>", uninstallEntryOf("<default>"),
           Start::Update, "<default>");
    addRow("no entry: shown", games, {}, Start::InstallWithFolderShown, games);
    addRow("the entry records another folder: shown", "<home>/Planted/", uninstallEntryOf(games),
           Start::InstallWithFolderShown, "<home>/Planted/");
    addRow("the entry's values name two folders: shown", games,
           {uninstallEntryOf(games)[0], uninstallEntryOf("<home>/Other/")[1]}, Start::InstallWithFolderShown, games);
    addRow("the entry names the client alone: shown", games, {uninstallEntryOf(games)[0]},
           Start::InstallWithFolderShown, games);
    addRow("the entry differs in the case of a letter: shown", games, uninstallEntryOf("<home>/games/Quenvik/"),
           Start::InstallWithFolderShown, games);
    // Recorded so by a start that used the value as it was: the entry names files that are not there.
    addRow("no separator at the end, as recorded: shown with a slash", "<home>/Games/Quenvik",
           uninstallEntryOf("<home>/Games/Quenvik"), Start::InstallWithFolderShown, games);
    addRow("no separator after backslashes: shown with a backslash", "<home>\\Games\\Quenvik", {},
           Start::InstallWithFolderShown, "<home>\\Games\\Quenvik\\");
    addRow("a folder not made yet: shown", "<home>/Not/Made/Yet/", {}, Start::InstallWithFolderShown,
           "<home>/Not/Made/Yet/");
    addRow("the default folder without an entry: as a fresh start", "<default>", {}, Start::Install, "<default>");
    addRow("relative, as recorded: the default", "Games\\Quenvik\\", uninstallEntryOf("Games\\Quenvik\\"),
           Start::Install, "<default>");
    addRow("relative to a drive's current folder: the default", "C:Games\\Quenvik\\", {}, Start::Install,
           "<default>");
    addRow("spaces only, as recorded: the default", "   ", uninstallEntryOf("   "), Start::Install, "<default>");
    addRow("a level of its own, as recorded: the default", "<home>/./Quenvik/",
           uninstallEntryOf("<home>/./Quenvik/"), Start::Install, "<default>");
    addRow("a level up, as recorded: the default", "<home>/Games/../../Quenvik/",
           uninstallEntryOf("<home>/Games/../../Quenvik/"), Start::Install, "<default>");
    // Shown, these would not be the folder that the files go to.
    addRow("a NUL, as recorded: the default", "<home>/Games" + QString(QChar(0)) + "/Quenvik/",
           uninstallEntryOf("<home>/Games" + QString(QChar(0)) + "/Quenvik/"), Start::Install, "<default>");
    addRow("a right-to-left override: the default", "<home>/Games/" + QString(QChar(0x202E)) + "kivneuQ/", {},
           Start::Install, "<default>");
    addRow("a device's name, as recorded: the default", "<home>/AUX/", uninstallEntryOf("<home>/AUX/"),
           Start::Install, "<default>");
    addRow("a list, not a text: the default", QStringList{games, games}, uninstallEntryOf(games), Start::Install,
           "<default>");
    addRow("empty: the default", "", uninstallEntryOf(""), Start::Install, "<default>");
    addRow("none: the default", QVariant(), uninstallEntryOf(games), Start::Install, "<default>");
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows) {
        addRow("a drive that is not there, as recorded: the default", "<missing>\\Games\\Quenvik\\",
               uninstallEntryOf("<missing>\\Games\\Quenvik\\"), Start::Install, "<default>");
    }
}

// Whatever the start, the window never leaves the user without a choice, and what gets registered
// names the installed files, so that the next start updates them.
void QuenvikUpDateTest::startMode()
{
    QFETCH(QVariant, userFolder);
    QFETCH(QString, displayIcon);
    QFETCH(QString, uninstallString);
    QFETCH(int, start);
    const auto expectedStart = static_cast<Start>(start);
    QFETCH(QString, pathLine);
    const auto expand = [this](QString text) {
        return text.replace("<home>", m_profile->folder())
            .replace("<default>", m_programFiles + "\\Quenvik\\")
            .replace("<missing>", missingDrive());
    };
    if (userFolder.type() == QVariant::String) userFolder = expand(userFolder.toString());
    if (userFolder.isValid()) openRegistryKey(kProductKeyPath)->setValue("path", userFolder);
    writeUninstallEntry(expand(displayIcon), expand(uninstallString));
    pathLine = expand(pathLine);
    offerPackage();
    const int requestsBefore = m_server->requestedPaths().size();

    {
        QuenvikUpDate window;
        auto* installPath = child<QLineEdit>(window, "m_pEdtInstallPath");
        QCOMPARE(installPath->text(), pathLine);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (expectedStart == Start::Update) {
            QCOMPARE(child<QLabel>(window, "pLbTip")->text(), QStringLiteral("正在更新Ormvale云电脑"));
            QVERIFY(!child<QPushButton>(window, "m_pBtnInstall")->isVisible());
            QVERIFY(waitForFinished(window));
        } else {
            const bool folderShown = expectedStart == Start::InstallWithFolderShown;
            QCOMPARE(window.size(), QSize(600, folderShown ? 466 : 426));
            QCOMPARE(installPath->isVisible(), folderShown);
            QCOMPARE(child<QPushButton>(window, "m_pBtnSelectPath")->isVisible(), folderShown);
            QVERIFY(showsIcon(child<QPushButton>(window, "m_pBtnCustom"), folderShown ? ":/img/up" : ":/img/down"));
            QVERIFY(child<QPushButton>(window, "m_pBtnInstall")->isVisible());
            QVERIFY(showsPicture(child<QLabel>(window, "m_pLbBackImg"), ":/img/img1"));
            QTest::qWait(100);
            QCOMPARE(m_server->requestedPaths().size(), requestsBefore);
            // The user installs into the folder shown.
            child<QCheckBox>(window, "m_pCbAgree")->setChecked(true);
            child<QPushButton>(window, "m_pBtnInstall")->click();
            QVERIFY(waitForFinished(window));
        }
    }
    QCOMPARE(m_server->requestedPaths().mid(requestsBefore), QList<QByteArray>({"/PC/zrt_updateInfo", "/pkg/package.zip"}));
    QCOMPARE(recordedValue(kProductKeyPath, "path"), pathLine);
    QCOMPARE(recordedValue(kUninstallKeyPath, "DisplayIcon"), pathLine + "QuenvikClient.exe");
    QCOMPARE(recordedValue(kUninstallKeyPath, "UninstallString"), "\"" + pathLine + "uninstall.exe\"");
    QVERIFY(QFileInfo(onDisk(pathLine + "QuenvikClient.exe")).isFile());
    QVERIFY(QFileInfo(onDisk(pathLine + "uninstall.exe")).isFile());
    QVERIFY(QFileInfo(QFileInfo(m_profile->desktopShortcut()).symLinkTarget()).isFile());

    // The start that the registration calls for next, without a second installation.
    const StartMode next = chooseStartMode(m_programFiles + "\\Quenvik\\");
    QCOMPARE(next.kind, StartMode::Update);
    QCOMPARE(next.installFolder, pathLine);
}

void QuenvikUpDateTest::closeRequestsAreRefusedWhileTheWorkerRuns_data()
{
    QTest::addColumn<bool>("throughTheWindowSystem");
    QTest::newRow("the system's close (Alt+F4, the taskbar), through the window system") << true;
    QTest::newRow("a close event sent to the window") << false;
}

void QuenvikUpDateTest::closeRequestsAreRefusedWhileTheWorkerRuns()
{
    QFETCH(bool, throughTheWindowSystem);
    // The package arrives slowly until released, so the worker is surely still running.
    m_server->answer("/pkg/package.zip", {200, m_package, true, {}, HttpTestServer::Response::Ending::Held});
    m_server->answer("/PC/zrt_updateInfo", {200, R"({"zipUrl": ")" + m_server->baseUrl() + R"(/pkg/package.zip"})"});
    const int downloadsBefore = m_server->requestedPaths().count("/pkg/package.zip");
    QuenvikUpDate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    child<QCheckBox>(window, "m_pCbAgree")->setChecked(true);
    child<QPushButton>(window, "m_pBtnInstall")->click();
    QVERIFY(QTest::qWaitFor([&] { return m_server->requestedPaths().count("/pkg/package.zip") > downloadsBefore; }, 30000));

    const auto requestClose = [&] {
        if (throughTheWindowSystem) return window.windowHandle()->close();
        QCloseEvent event;
        QApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };
    QVERIFY2(!requestClose(), "refused while installing");
    QVERIFY(window.isVisible());

    m_server->releaseHeld();
    QVERIFY(waitForFinished(window));
    QVERIFY(QFile::exists(m_programFiles + "/Quenvik/QuenvikClient.exe"));
    QVERIFY2(requestClose(), "accepted once the worker has ended");
}

QTEST_MAIN(QuenvikUpDateTest)
#include "QuenvikUpDateTest.moc"
