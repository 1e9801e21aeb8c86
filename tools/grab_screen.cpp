// Saves a picture of the whole screen of the X display in $DISPLAY, for the end-to-end test and
// the demo, which show the installer's window in each of its states.
// usage: grab_screen OUT.png   (the format follows the name: OUT.ppm gives a binary pixel map, PPM)
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: grab_screen OUT.png\n";
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        err << "grab_screen: no screen\n";
        return 1;
    }
    // Window 0 is the root window: everything on the screen, whatever has the focus.
    const QPixmap picture = screen->grabWindow(0);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]))) {
        err << "grab_screen: cannot save " << QString::fromLocal8Bit(argv[1]) << "\n";
        return 1;
    }
    return 0;
}
