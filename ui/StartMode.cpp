// The window's start mode (see StartMode.h).
#include "ui/StartMode.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/system_folders.h"
#include "ui/ProductRegistration.h"
#include "ui/WindowConstants.h"

namespace {

// Whether the path line would show where the files of folder go: not with a NUL, where the
// system's calls end the path; not with a format character, such as a right-to-left override,
// which shows the text around it in another order; and not with "." or ".." levels (a ".." far
// along a long path hides where it leads).
bool showsWhereFilesGo(const QString& folder)
{
    const QVector<uint> characters = folder.toUcs4();
    const bool hidden = std::any_of(characters.begin(), characters.end(), [](uint character) {
        return character == 0 || QChar::category(character) == QChar::Other_Format;
    });
    const QStringList levels = folder.split(QRegularExpression(R"([\\/])"));
    return !hidden && !levels.contains(".") && !levels.contains("..");
}

// Whether the user could choose folder to install into: a plain path from a root that is there,
// shown as it is.
bool couldBeChosen(const QString& folder)
{
    const std::u16string path = folder.toStdU16String();
    const std::u16string root = platform::absolutePathRoot(path);
    return !root.empty() && showsWhereFilesGo(folder) && platform::isPlainPath(path.c_str()) &&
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
