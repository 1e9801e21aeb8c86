// The entry loop of the install step (see unpack_package.h).
#include "zip/unpack_package.h"

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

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

// The entries extracted and not yet told to the caller, in index order. Each is told once its
// file is closed (a failed close fails it), while the entries after it are written.
class UntoldEntries {
public:
    UntoldEntries(ZipArchiveHandle archive, const UnpackProgress& progress) : m_archive(archive), m_progress(progress) {}

    void add(UnpackedEntry entry) { m_entries.push_back(std::move(entry)); }

    // Tells the oldest entries until at most kept are left; false when the caller asked to stop.
    bool tellUntil(std::size_t kept)
    {
        while (m_entries.size() > kept) {
            UnpackedEntry& entry = m_entries.front();
            if (entry.result == ZipOk) entry.result = waitZipEntryClosed(m_archive, entry.index);
            const bool goOn = m_progress(entry);
            m_entries.pop_front();
            if (!goOn) return false;
        }
        return true;
    }

private:
    ZipArchiveHandle m_archive;
    const UnpackProgress& m_progress;
    std::deque<UnpackedEntry> m_entries;
};

// The loop over the entries. At most kZipPendingCloses entries go untold, one for each close that
// may be pending. A failed entry is told, after those before it, before the next one is begun, so
// that a caller stopping at a failure stops right there, as it would without pending closes.
UnpackOutcome unpackEntries(ZipArchiveHandle archive, std::int32_t count, const std::u16string& installFolder,
                            const UnpackProgress& progress)
{
    UntoldEntries untold(archive, progress);
    for (std::int32_t index = 0; index < count; ++index) {
        if (!untold.tellUntil(kZipPendingCloses - 1)) return UnpackOutcome::Stopped;
        UnpackedEntry entry = unpackEntry(archive, index, count, installFolder);
        const bool failed = entry.result != ZipOk;
        untold.add(std::move(entry));
        if (failed && !untold.tellUntil(0)) return UnpackOutcome::Stopped;
    }
    return untold.tellUntil(0) ? UnpackOutcome::Completed : UnpackOutcome::Stopped;
}

// A replaced file counts as this large at most (128 TiB, more than a volume holds), so that no sum
// of them wraps around, whatever sparse files someone left in the install folder.
constexpr std::uint64_t kLargestReplacedFile = std::uint64_t{1} << 47;

std::uint64_t roundedUp(std::uint64_t bytes, std::uint32_t unit) { return (bytes + unit - 1) / unit * unit; }

// The levels of an entry's name as one name for the file or folder it makes: "/" between the levels,
// no empty or "." level, ASCII letters in lower case.
std::u16string comparableName(const char16_t* name)
{
    std::u16string comparable;
    std::u16string level;
    for (const char16_t* unit = name;; ++unit) {
        if (*unit != u'\0' && *unit != u'/' && *unit != u'\\') {
            level += (*unit >= u'A' && *unit <= u'Z') ? char16_t(*unit - u'A' + u'a') : *unit;
            continue;
        }
        if (!level.empty() && level != u".") comparable += (comparable.empty() ? u"" : u"/") + level;
        level.clear();
        if (*unit == u'\0') return comparable;
    }
}

// The room the entries need on the install folder's volume, as unpackPackage tells.
std::uint64_t roomNeeded(ZipArchiveHandle archive, std::int32_t count, const std::u16string& installFolder,
                         std::uint32_t unit)
{
    platform::InstallTree tree(installFolder);
    std::set<std::u16string> folders;
    std::set<std::u16string> files;
    std::uint64_t taken = kRoomMargin;
    std::uint64_t freed = 0;
    for (std::int32_t index = 0; index < count; ++index) {
        ZipEntryInfo info;
        if (getZipEntry(archive, index, &info) != ZipOk) continue;
        const std::u16string name = comparableName(info.name);
        for (std::size_t end = name.find(u'/'); end != std::u16string::npos; end = name.find(u'/', end + 1)) {
            folders.insert(name.substr(0, end));
        }
        if ((info.attributes & platform::kAttributeDirectory) != 0) {
            if (!name.empty()) folders.insert(name);
            continue;
        }
        taken += roundedUp(info.uncompressedSize, unit) + kRoomPerFile;
        if (files.insert(name).second) {
            freed += roundedUp(std::min(tree.replacedFileSize(info.name), kLargestReplacedFile), unit);
        }
    }
    taken += folders.size() * std::uint64_t{unit};
    return taken > freed ? taken - freed : 0;
}

// Whether the install folder's volume has the room the entries need; when not, *shortage tells.
bool enoughRoom(ZipArchiveHandle archive, std::int32_t count, const std::u16string& installFolder,
                RoomShortage* shortage)
{
    platform::VolumeRoom room;
    if (!platform::volumeRoom(installFolder.c_str(), &room)) return true;
    const std::uint64_t needed = roomNeeded(archive, count, installFolder, std::max(room.allocationUnit, 1u));
    if (needed <= room.available) return true;
    if (shortage != nullptr) *shortage = RoomShortage{needed, room.available};
    return false;
}

}  // namespace

UnpackOutcome unpackPackage(const std::u16string& packageFile, const std::u16string& installFolder,
                            const UnpackProgress& progress, RoomShortage* shortage)
{
    const ZipArchiveHandle archive = openZipArchive(packageFile.c_str(), nullptr);
    if (archive == nullptr) return UnpackOutcome::NotAnArchive;
    if (setExtractBaseDir(archive, installFolder.c_str()) != ZipOk) {
        closeZipArchive(archive);
        return UnpackOutcome::InstallFolderTooLong;
    }
    ZipEntryInfo countInfo;
    getZipEntry(archive, -1, &countInfo);
    if (!enoughRoom(archive, countInfo.index, installFolder, shortage)) {
        closeZipArchive(archive);
        return UnpackOutcome::NotEnoughRoom;
    }
    const UnpackOutcome outcome = unpackEntries(archive, countInfo.index, installFolder, progress);
    // Its result adds nothing: every close of a told entry was told with it, and the entries left
    // untold by a stop need no result. It returns once every file is closed.
    closeZipArchive(archive);
    return outcome;
}
