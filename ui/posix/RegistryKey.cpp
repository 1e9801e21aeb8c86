// The product's registry keys elsewhere: INI files below the user's configuration folder.
#include "ui/RegistryKey.h"

#include <QStandardPaths>

std::unique_ptr<QSettings> openRegistryKey(const QString& keyPath)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = folder + "/QuenvikRegistry/" + QString(keyPath).replace('\\', '/') + ".ini";
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
