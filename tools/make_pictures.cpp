// Draws the installer's pictures: the four 600 x 326 backgrounds of the carousel, the finished
// picture, the logo and the small icons, in the brand's colours (dark #111113, accent #C6EC4B).
// usage: QT_QPA_PLATFORM=offscreen make_pictures FOLDER   (writes FOLDER/img1.png ... FOLDER/up.png)
// Deterministic: the same Qt and fonts give the same files. Chinese needs a CJK font
// (fonts-wqy-microhei).
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <functional>

namespace {

const QColor kDark(0x11, 0x11, 0x13);
const QColor kAccent(0xC6, 0xEC, 0x4B);
const QColor kGrey(0x87, 0x87, 0x87);
const QColor kLight(0xF2, 0xF2, 0xF0);

QFont font(int pixelSize, int weight = QFont::Normal)
{
    QFont chosen;
    chosen.setFamilies({"DejaVu Sans", "WenQuanYi Micro Hei"});
    chosen.setPixelSize(pixelSize);
    chosen.setWeight(weight);
    return chosen;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// A transparent picture of width x height, drawn antialiased by draw.
QImage render(int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    return image;
}

// The dark stage every background starts from, over the whole picture: a soft glow of the accent
// and a fine grid.
void paintStage(QPainter& painter, QPointF glowAt)
{
    const QRectF area = painter.viewport();
    painter.fillRect(area, kDark);
    QRadialGradient glow(glowAt, area.width() * 0.55);
    glow.setColorAt(0, withAlpha(kAccent, 70));
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(area, glow);
    painter.setPen(QPen(QColor(255, 255, 255, 12), 1));
    for (int x = 0; x < area.width(); x += 24) painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, area.height()));
    for (int y = 0; y < area.height(); y += 24) painter.drawLine(QPointF(0, y + 0.5), QPointF(area.width(), y + 0.5));
}

// The brand mark: an accent ring with a notch, like a play button inside an "O".
void paintMark(QPainter& painter, QPointF centre, qreal radius)
{
    painter.setPen(QPen(kAccent, radius * 0.28, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 60 * 16, 300 * 16);
    QPainterPath play;
    play.moveTo(centre + QPointF(-radius * 0.28, -radius * 0.36));
    play.lineTo(centre + QPointF(radius * 0.4, 0));
    play.lineTo(centre + QPointF(-radius * 0.28, radius * 0.36));
    play.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawPath(play);
}

void paintHeadline(QPainter& painter, const QString& title, const QString& subtitle, QPointF at)
{
    painter.setPen(kLight);
    painter.setFont(font(34, QFont::Bold));
    painter.drawText(at, title);
    painter.setPen(kGrey);
    painter.setFont(font(15));
    painter.drawText(at + QPointF(2, 32), subtitle);
    painter.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(at + QPointF(2, 50), at + QPointF(46, 50));
}

QImage background(const std::function<void(QPainter&)>& scene, QPointF glowAt, const QString& title,
                  const QString& subtitle)
{
    return render(600, 326, [&](QPainter& painter) {
        paintStage(painter, glowAt);
        scene(painter);
        paintHeadline(painter, title, subtitle, QPointF(40, 150));
    });
}

// img1: the welcome picture, the brand mark large on the right.
void welcomeScene(QPainter& painter) { paintMark(painter, QPointF(455, 160), 78); }

// img2: a wall of game tiles, one lit in the accent.
void libraryScene(QPainter& painter)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QRectF tile(352 + column * 58 + (row % 2) * 12, 50 + row * 58, 48, 48);
            const bool lit = row == 1 && column == 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(lit ? kAccent : QColor(255, 255, 255, 18 + 10 * ((row + column) % 3)));
            painter.drawRoundedRect(tile, 9, 9);
        }
    }
}

// img3: a signal travelling as waves from the cloud to the player.
void streamScene(QPainter& painter)
{
    for (int wave = 0; wave < 5; ++wave) {
        QPainterPath path;
        for (int x = 330; x <= 580; x += 2) {
            const qreal y = 165 + std::sin((x + wave * 22) / 28.0) * (38 - wave * 6) + (wave - 2) * 14;
            if (x == 330) path.moveTo(x, y);
            else path.lineTo(x, y);
        }
        QColor colour = wave == 2 ? kAccent : QColor(255, 255, 255, 40 + wave * 10);
        painter.setPen(QPen(colour, wave == 2 ? 3 : 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

// img4: one library on a desktop, a laptop and a phone.
void devicesScene(QPainter& painter)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 150), 3));
    painter.drawRoundedRect(QRectF(350, 70, 180, 112), 8, 8);
    painter.drawLine(QPointF(440, 182), QPointF(440, 206));
    painter.drawLine(QPointF(410, 206), QPointF(470, 206));
    painter.drawRoundedRect(QRectF(390, 214, 120, 70), 6, 6);
    painter.drawLine(QPointF(376, 288), QPointF(524, 288));
    painter.setPen(QPen(kAccent, 3));
    painter.drawRoundedRect(QRectF(536, 150, 44, 82), 8, 8);
    paintMark(painter, QPointF(440, 126), 22);
}

// The finished picture: a large accent check in a ring above the brand line, all of it above the
// open button, which the window places at (210, 273).
QImage finishedPicture()
{
    return render(600, 466, [](QPainter& painter) {
        paintStage(painter, QPointF(300, 110));
        painter.setPen(QPen(kAccent, 7));
        painter.setBrush(withAlpha(kAccent, 30));
        painter.drawEllipse(QPointF(300, 104), 56, 56);
        QPainterPath check;
        check.moveTo(275, 106);
        check.lineTo(293, 124);
        check.lineTo(328, 86);
        painter.setPen(QPen(kAccent, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
        painter.setPen(kLight);
        painter.setFont(font(30, QFont::Bold));
        painter.drawText(QRectF(0, 176, 600, 40), Qt::AlignCenter, "Ormvale");
        painter.setPen(kGrey);
        painter.setFont(font(15));
        painter.drawText(QRectF(0, 214, 600, 24), Qt::AlignCenter, QString::fromUtf8(u8"安装完成 · Ready to play"));
    });
}

QImage logo()
{
    return render(96, 24, [](QPainter& painter) {
        paintMark(painter, QPointF(11, 12), 8);
        painter.setPen(kLight);
        painter.setFont(font(15, QFont::Bold));
        painter.drawText(QRectF(24, 0, 72, 24), Qt::AlignVCenter | Qt::AlignLeft, "Ormvale");
    });
}

QImage chevron(bool up)
{
    return render(20, 20, [up](QPainter& painter) {
        painter.setPen(QPen(kGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal tip = up ? 7 : 13;
        const qreal ends = up ? 13 : 7;
        painter.drawPolyline(QPolygonF({QPointF(5, ends), QPointF(10, tip), QPointF(15, ends)}));
    });
}

QImage checkMark()
{
    return render(16, 16, [](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kAccent);
        painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        painter.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4, 8.5), QPointF(7, 11.5), QPointF(12, 5)}));
    });
}

QImage closeIcon(bool hover)
{
    return render(22, 22, [hover](QPainter& painter) {
        if (hover) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 36));
            painter.drawEllipse(QRectF(0.5, 0.5, 21, 21));
        }
        painter.setPen(QPen(hover ? kAccent : QColor(255, 255, 255, 190), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 7), QPointF(15, 15));
        painter.drawLine(QPointF(15, 7), QPointF(7, 15));
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (application.arguments().size() != 2) {
        QTextStream(stderr) << "usage: make_pictures FOLDER\n";
        return 64;
    }
    const QString folder = application.arguments().at(1) + "/";
    struct Picture {
        const char* file;
        QImage image;
        int quality;  // -1: the format's default
    };
    const Picture pictures[] = {
        {"img1.png",
         background(welcomeScene, QPointF(455, 160), "Ormvale", QString::fromUtf8(u8"云电脑 · Cloud gaming, anywhere")),
         -1},
        {"img2.png",
         background(libraryScene, QPointF(470, 140), QString::fromUtf8(u8"海量游戏"), "Your whole library, in the cloud"),
         -1},
        {"img3.png",
         background(streamScene, QPointF(460, 170), QString::fromUtf8(u8"低延迟串流"), "Play at full speed, no download"),
         -1},
        {"img4.jpg",
         background(devicesScene, QPointF(450, 180), QString::fromUtf8(u8"多端畅玩"), "Desktop, laptop and phone")
             .convertToFormat(QImage::Format_RGB32),
         92},
        {"fulfill.png", finishedPicture(), -1},
        {"title_icon_ormvale.png", logo(), -1},
        {"down.png", chevron(false), -1},
        {"up.png", chevron(true), -1},
        {"check.png", checkMark(), -1},
        {"close.png", closeIcon(false), -1},
        {"close_hover.png", closeIcon(true), -1},
    };
    for (const Picture& picture : pictures) {
        if (!picture.image.save(folder + picture.file, nullptr, picture.quality)) return 1;
    }
    return 0;
}
