// The product's registration (see ProductRegistration.h).
#include "ui/ProductRegistration.h"

#include <QFile>
#include <QStandardPaths>

#include "registration_settings.h"
#include "ui/RegistryKey.h"

namespace ProductRegistration {
namespace {

// "UninstallString": the uninstaller's path in double quotes, so that a folder with spaces
// still names the whole program.
QString uninstallCommand(const QString& uninstallerPath)
{
    return "\"" + uninstallerPath + "\"";
}

}  // namespace

void createDesktopShortcut(const QString& clientPath)
{
    const QString link = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/" + displayName() + ".lnk";
    // Windows replaces an existing shortcut; elsewhere the link must go first.
    QFile::remove(link);
    // The default install folder is written with backslashes, which only Windows reads as
    // separators; forward slashes name the same file everywhere.
    QFile::link(QString(clientPath).replace('\\', '/'), link);
}

void writeRegistration(const QString& installFolder, const QString& clientPath, const QString& uninstallerPath)
{
    const std::unique_ptr<QSettings> product = openRegistryKey(kProductKeyPath);
    product->setValue("path", installFolder);
    product->setValue("pchannl", QString(build_settings::kChannel));
    const std::unique_ptr<QSettings> uninstall = openRegistryKey(kUninstallKeyPath);
    uninstall->setValue("DisplayIcon", clientPath);
    // Unicode text: held as GBK bytes and read in the system's code page, the name came out
    // garbled on every system whose code page is not 936.
    uninstall->setValue("DisplayName", displayName());
    uninstall->setValue("DisplayVersion", QString(build_settings::kProductVersion));
    uninstall->setValue("NoModify", 1);
    uninstall->setValue("NoRepair", 1);
    uninstall->setValue("Publisher", QString(build_settings::kPublisher));
    uninstall->setValue("UninstallString", uninstallCommand(uninstallerPath));
}

QString userInstallFolder()
{
    return openRegistryKey(kProductKeyPath)->value("path", QVariant()).toString();
}

QString uninstallEntryFolder(const QString& clientFileName, const QString& uninstallerFileName)
{
    const std::unique_ptr<QSettings> uninstall = openRegistryKey(kUninstallKeyPath);
    const QString clientPath = uninstall->value("DisplayIcon").toString();
    if (!clientPath.endsWith(clientFileName)) return {};
    const QString folder = clientPath.chopped(clientFileName.size());
    if (uninstall->value("UninstallString").toString() != uninstallCommand(folder + uninstallerFileName)) return {};
    return folder;
}

}  // namespace ProductRegistration
