// Unpacks a package archive into the install folder, entry by entry, moving aside files that
// cannot be overwritten (a running client, a loaded library) so that the new ones can be written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zip/zip_archive.h"

// What happened to one entry, told to the caller once the entry's file is closed.
struct UnpackedEntry {
    std::int32_t index;   // 0-based
    std::int32_t count;   // entries in the archive
    bool described;       // false: its description could not be read and it was skipped
    // The entry's name when described; what the file layer wrote it under is
    // installFolder + "/" + name.
    std::u16string name;
    bool retried;         // the file could not be created: moved aside what was in the way, tried again
    // After a second ZipErrFile: the file in the entry's way is still there and in use
    // (platform::isFileInUse), so it keeps its old content. Any other ZipErrFile (a path too long,
    // a device name, access denied, a link on its way) means the entry's file is missing or stale.
    bool keptInUse;
    // The final result: of the description when skipped, else of the last extraction, which
    // includes its file's close (waitZipEntryClosed): a failed close is ZipErrWrite.
    ZipResult result;
};

// Called for every entry in index order, once its file is closed; returning false stops the
// unpacking there. Meanwhile the next entries are written while the files before them are closed:
// when the stop comes for an entry whose extraction failed, no later entry was begun (a failed
// entry is told before the next one is begun); for any other entry, up to
// kZipPendingCloses - 1 entries after it may have been written already, and they stay written.
// A stop never leaves a file open.
using UnpackProgress = std::function<bool(const UnpackedEntry&)>;

enum class UnpackOutcome {
    Completed,  // every entry was gone through (each entry's own result was reported)
    Stopped,    // the progress callback asked to stop
    NotAnArchive,  // the package could not be opened as an archive; nothing was written
    InstallFolderTooLong,  // the folder does not fit the layer's path buffers; nothing was written
    NotEnoughRoom,  // the folder's volume lacks the room the entries need; nothing was written
};

// What the entries needed on the install folder's volume and what it had, after NotEnoughRoom.
struct RoomShortage {
    std::uint64_t needed;
    std::uint64_t available;
};

// Room the check counts besides the entries' sizes: for each file a record of the file system's
// own (NTFS keeps a file's name and attributes in a 1 KiB record), and a margin for the rest of
// what the file system writes meanwhile.
inline constexpr std::uint64_t kRoomPerFile = 1024;
inline constexpr std::uint64_t kRoomMargin = 1 << 20;

// Unpacks packageFile into installFolder, which must exist. An entry whose file cannot be created
// (ZipErrFile) is retried once after moving the file in its way to the same name with "_old"
// appended: an older "_old" copy is deleted first (up to 10 attempts, back to back), then the file
// is renamed over it. Like the extraction, the move-aside follows no link planted in the install
// folder: a link in the entry's way is itself moved aside, and one on the way to it (a folder
// link or junction, or the install folder itself a link) leaves the entry refused. Paths are used
// as given; callers that want backslashes convert beforehand. Returns once every file it wrote is
// closed.
//
// Before the first entry is written, the room on the folder's volume (platform::volumeRoom) is
// compared with what the entries need, so that a full disk does not stop an update half-way: each
// file entry's uncompressed size rounded up to the volume's allocation unit, plus kRoomPerFile;
// one allocation unit for each folder that the names hold (as folder entries or on a file's way),
// whether or not it exists; kRoomMargin; less the size, rounded up alike, of each file that an
// entry replaces (InstallTree::replacedFileSize: a link at an entry's name frees nothing), counted
// once however often the package names it (names differing only in separators, "." levels or
// ASCII case count as one, as on Windows). A file in use is counted as replaced, though it is
// moved aside and keeps its room until a later update.
// Entries whose description cannot be read count nothing. With less room the outcome is
// NotEnoughRoom and *shortage, when given, tells the room needed and available; when the volume
// cannot be asked, the unpacking goes on without the check. The room is not held: what others
// write meanwhile can still fail an entry as a full disk does.
UnpackOutcome unpackPackage(const std::u16string& packageFile, const std::u16string& installFolder,
                            const UnpackProgress& progress, RoomShortage* shortage = nullptr);
