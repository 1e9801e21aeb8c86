// The application-wide style sheet (see StyleSheet.h).
#include "app/StyleSheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

void applyInstallerStyleSheet(QApplication& application)
{
    QFile styleSheet(QDir::toNativeSeparators(":/qss/default"));
    if (!styleSheet.open(QIODevice::ReadOnly)) return;
    QTextStream stream(&styleSheet);  // consumes the byte-order mark and reads UTF-8
    application.setStyleSheet(stream.readAll());
}
