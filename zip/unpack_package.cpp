// The entry loop of the install step (see unpack_package.h).
#include "zip/unpack_package.h"

#include <algorithm>

#include "platform/files.h"

namespace {

constexpr int kAsideDeleteAttempts = 10;

// Makes room for the entry's file: deletes an earlier aside copy, then renames the file in the way
// to the aside name, both below the install folder without following a link planted in it (the
// link itself is what is deleted or moved). Results are not examined: a failure shows in the next
// extraction.
void moveAside(const std::u16string& installFolder, const std::u16string& name)
{
    const std::u16string asideName = name + u"_old";
    std::u16string asidePath = installFolder + u"/" + asideName;
    std::replace(asidePath.begin(), asidePath.end(), u'/', u'\\');
    for (int attempt = 0; attempt < kAsideDeleteAttempts; ++attempt) {
        if (platform::fileAttributes(asidePath.c_str()) == platform::kNoAttributes) break;
        if (platform::deleteFileBelow(installFolder.c_str(), asideName.c_str())) break;
    }
    platform::moveFileReplacingBelow(installFolder.c_str(), name.c_str(), asideName.c_str());
}

UnpackedEntry unpackEntry(ZipArchiveHandle archive, std::int32_t index, std::int32_t count,
                          const std::u16string& installFolder)
{
    UnpackedEntry entry{index, count, false, {}, false, false, ZipOk};
    ZipEntryInfo info;
    entry.result = getZipEntry(archive, index, &info);
    if (entry.result != ZipOk) return entry;
    entry.described = true;
    entry.name = info.name;
    entry.result = extractZipEntry(archive, index, info.name);
    // Only a file that could not be created may be in the way; any other failure would fail
    // again, after writing the entry a second time.
    if (entry.result == ZipErrFile) {
        entry.retried = true;
        moveAside(installFolder, entry.name);
        entry.result = extractZipEntry(archive, index, info.name);
        const std::u16string targetPath = installFolder + u"/" + entry.name;
        entry.keptInUse = entry.result == ZipErrFile && platform::isFileInUse(targetPath.c_str());
    }
    return entry;
}

}  // namespace

UnpackOutcome unpackPackage(const std::u16string& packageFile, const std::u16string& installFolder,
                            const UnpackProgress& progress)
{
    const ZipArchiveHandle archive = openZipArchive(packageFile.c_str(), nullptr);
    if (archive == nullptr) return UnpackOutcome::NotAnArchive;
    if (setExtractBaseDir(archive, installFolder.c_str()) != ZipOk) {
        closeZipArchive(archive);
        return UnpackOutcome::InstallFolderTooLong;
    }
    ZipEntryInfo countInfo;
    getZipEntry(archive, -1, &countInfo);
    const std::int32_t count = countInfo.index;
    UnpackOutcome outcome = UnpackOutcome::Completed;
    for (std::int32_t index = 0; index < count; ++index) {
        if (!progress(unpackEntry(archive, index, count, installFolder))) {
            outcome = UnpackOutcome::Stopped;
            break;
        }
    }
    closeZipArchive(archive);
    return outcome;
}
