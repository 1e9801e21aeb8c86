// Test helper: another start of the product. It takes the single-instance marker, prints "held"
// or "refused", and then waits until its standard input closes (or it is killed).
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "app/SingleInstance.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool held = takeSingleInstanceMarker(&application);
    QTextStream(stdout) << (held ? "held" : "refused") << Qt::endl;
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readAll();
    return held ? 0 : 1;
}
