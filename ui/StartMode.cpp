// The window's start mode (see StartMode.h).
#include "ui/StartMode.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/system_folders.h"
#include "ui/ProductRegistration.h"
#include "ui/WindowConstants.h"

namespace {

// Whether the user could choose folder to install into: a plain path from a root that is there,
// without "." or ".." levels, so that the path line shows where the files would go (a ".." far
// along a long path hides where it leads).
bool couldBeChosen(const QString& folder)
{
    const std::u16string path = folder.toStdU16String();
    const std::u16string root = platform::absolutePathRoot(path);
    const QStringList levels = folder.split(QRegularExpression(R"([\\/])"));
    return !root.empty() && platform::isPlainPath(path.c_str()) && !levels.contains(".") && !levels.contains("..") &&
           platform::fileAttributes(root.c_str()) != platform::kNoAttributes;
}

// folder as the path line holds it: ending with a separator, the one the folder uses last when it
// has none there (a folder from a root has one).
QString withTrailingSeparator(const QString& folder)
{
    if (folder.endsWith('/') || folder.endsWith('\\')) return folder;
    return folder + folder.at(std::max(folder.lastIndexOf('/'), folder.lastIndexOf('\\')));
}

}  // namespace

StartMode chooseStartMode(const QString& defaultFolder)
{
    const QString userFolder = ProductRegistration::userInstallFolder();
    if (!couldBeChosen(userFolder)) return {StartMode::Install, defaultFolder};
    const QString shownFolder = withTrailingSeparator(userFolder);
    if (shownFolder == userFolder &&
        userFolder == ProductRegistration::uninstallEntryFolder(WindowText::clientFileName(),
                                                                WindowText::uninstallerFileName()))
        return {StartMode::Update, userFolder};
    if (shownFolder == defaultFolder) return {StartMode::Install, defaultFolder};
    return {StartMode::InstallOfferingFolder, shownFolder};
}
