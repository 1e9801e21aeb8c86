// A user of the test's own (see TestUserProfile.h).
#include "TestUserProfile.h"

#include <QDir>
#include <QFile>
#include <QOperatingSystemVersion>
#include <QStandardPaths>

#include "ui/ProductRegistration.h"
#include "ui/RegistryKey.h"

namespace {

bool onWindows()
{
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
}

}  // namespace

TestUserProfile::TestUserProfile()
{
    if (!onWindows()) {
        qputenv("HOME", folder().toUtf8());
        qputenv("XDG_CONFIG_HOME", (folder() + "/.config").toUtf8());
    }
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    removeTheProduct();
}

TestUserProfile::~TestUserProfile()
{
    removeTheProduct();
}

QString TestUserProfile::desktopShortcut() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/" +
           ProductRegistration::displayName() + ".lnk";
}

QStringList TestUserProfile::entriesOfTheProfile() const
{
    return onWindows() ? QStringList() : QStringList({".config", "Desktop"});
}

void TestUserProfile::removeTheProduct() const
{
    for (const char* key : {kProductKeyPath, kUninstallKeyPath}) openRegistryKey(key)->remove("");
    QFile::remove(desktopShortcut());
}
