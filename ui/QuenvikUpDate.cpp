// The window's construction, start mode, picture carousel and dragging (see QuenvikUpDate.h).
#include "ui/QuenvikUpDate.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/system_folders.h"
#include "ui/StartMode.h"
#include "ui/WindowConstants.h"
#include "window_settings.h"

namespace {

const int kCarouselIntervalMs = 3000;

// One paragraph with the two agreement pages of the vendor's site; a click reaches
// linkActivated, which opens the page in the browser.
QString agreementLinks()
{
    const QString site = QString("https://%1").arg(build_settings::kWebsiteHost);
    const QString linkStyle = "color: rgba(255, 255, 255, 0.75);text-decoration: none;";
    return QString("<p style=\"color: #878787;\">"
                   "<a style=\"%1\" href=\"%2/serve.html\">%3</a>%4"
                   "<a style=\"%1\" href=\"%2/secret.html\">%5</a></p>")
        .arg(linkStyle, site, QStringLiteral("《Ormvale云游戏许可及服务协议》"), QStringLiteral(" 和 "),
             QStringLiteral("《隐私保护指引》"));
}

template <typename Widget>
Widget* placeChild(Widget* widget, const char* objectName, int x, int y, bool shown = true)
{
    widget->setObjectName(objectName);
    widget->move(x, y);
    if (!shown) widget->setVisible(false);
    return widget;
}

}  // namespace

QuenvikUpDate::QuenvikUpDate(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    resize(WindowSize::kWidth, WindowSize::kHeight);

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kCarouselIntervalMs);
    connect(m_pTimer, &QTimer::timeout, [this] { showNextCarouselPicture(); });

    // Created in stacking order: the install button lies over the picture and the accent strip.
    m_pLbBackImg = placeChild(new QLabel(this), "m_pLbBackImg", 0, 0);
    m_pLbBackImg->setPixmap(QPixmap(":/img/img1"));
    m_pLbSplit = placeChild(new QLabel(this), "m_pLbSplit", 0, 323);
    m_pLbTitleIcon_ormvale = placeChild(new QLabel(this), "m_pLbTitleIcon_ormvale", 14, 14);
    m_pBtnClose = placeChild(new QPushButton(this), "m_pBtnClose", 564, 14);
    connect(m_pBtnClose, &QPushButton::clicked, [this] { onCloseClicked(); });

    pLbTip = placeChild(new QLabel(QStringLiteral("正在安装Ormvale云电脑"), this), "pLbTip", 60, 353, false);
    m_pLbProgress = placeChild(new QLabel("0%", this), "m_pLbProgress", 490, 353, false);
    m_pLbProgress->setAlignment(Qt::AlignRight);
    m_pPbDownload = new QProgressBar(this);
    // QProgressBar repaints for a new value only once it has moved by more than the style's chunk
    // width, though the style sheet draws the chunk in one piece: under the Windows Vista style,
    // whose chunk width is the theme's, the bar would stay many percent behind the label.
    connect(m_pPbDownload, &QProgressBar::valueChanged, m_pPbDownload, [this] { m_pPbDownload->update(); });
    m_pPbDownload->setRange(0, 100);
    m_pPbDownload->setValue(0);
    m_pPbDownload->setTextVisible(false);  // the label beside the bar shows the percentage
    placeChild(m_pPbDownload, "m_pPbDownload", 60, 388, false);

    m_pBtnInstall = placeChild(new QPushButton(WindowText::installNow(), this), "m_pBtnInstall", 211, 305);
    connect(m_pBtnInstall, &QPushButton::clicked, [this] { onInstallClicked(); });
    m_pCbAgree = placeChild(new QCheckBox(QStringLiteral("我已仔细阅读并同意"), this), "m_pCbAgree", 30, 380);
    m_pLbProtocol = placeChild(new QLabel(agreementLinks(), this), "m_pLbProtocol", 160, 380);
    m_pLbProtocol->setAlignment(Qt::AlignLeft);
    connect(m_pLbProtocol, &QLabel::linkActivated, [this](const QString& link) { onProtocolLinkActivated(link); });
    m_pBtnCustom = new QPushButton(QStringLiteral("自定义安装"), this);
    m_pBtnCustom->setLayoutDirection(Qt::RightToLeft);  // the icon to the right of the text
    placeChild(m_pBtnCustom, "m_pBtnCustom", 484, 378);
    m_pBtnCustom->setIconSize(QSize(20, 20));
    m_pBtnCustom->setIcon(QIcon(":/img/down"));
    connect(m_pBtnCustom, &QPushButton::clicked, [this] { onCustomClicked(); });

    const QString programFilesFolder = QString::fromStdU16String(platform::programFilesFolder());
    const StartMode start = chooseStartMode(QString("%1\\%2\\").arg(programFilesFolder, "Quenvik"));
    m_pEdtInstallPath = placeChild(new QLineEdit(start.installFolder, this), "m_pEdtInstallPath", 30, 414, false);
    m_pEdtInstallPath->setReadOnly(true);
    m_pBtnSelectPath = placeChild(new QPushButton(QStringLiteral("浏览"), this), "m_pBtnSelectPath", 502, 414, false);
    // The folder dialog always opens at the program-files folder, not at the folder shown.
    connect(m_pBtnSelectPath, &QPushButton::clicked,
            [this, programFilesFolder] { onSelectPathClicked(programFilesFolder); });

    switch (start.kind) {
    case StartMode::Install: break;
    // A folder the user has not confirmed here is shown, not hidden behind the custom toggle.
    case StartMode::InstallOfferingFolder: setCustomAreaOpen(true); break;
    case StartMode::Update:
        startInstallation();
        pLbTip->setText(QStringLiteral("正在更新Ormvale云电脑"));
        break;
    }
}

void QuenvikUpDate::showNextCarouselPicture()
{
    m_pLbBackImg->setPixmap(QPixmap(QString(":/img/img%1").arg(m_nImgIndex)));
    if (++m_nImgIndex > 4) m_nImgIndex = 2;
}

// The events stay accepted: the base class's handlers are not called. Only presses that no child
// takes arrive here, so the window is dragged by its pictures, texts and progress bar.
void QuenvikUpDate::mousePressEvent(QMouseEvent* event)
{
    m_ptPress = event->pos();
}

void QuenvikUpDate::mouseReleaseEvent(QMouseEvent*)
{
    m_ptPress = QPoint();
}

void QuenvikUpDate::mouseMoveEvent(QMouseEvent* event)
{
    // (0, 0) means no drag: a press on the very top left pixel does not start one.
    if (m_ptPress.isNull()) return;
    move(event->globalPos() - m_ptPress);
}
