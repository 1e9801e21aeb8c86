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
};

// Unpacks packageFile into installFolder, which must exist. An entry whose file cannot be created
// (ZipErrFile) is retried once after moving the file in its way to the same name with "_old"
// appended: an older "_old" copy is deleted first (up to 10 attempts, back to back), then the file
// is renamed over it. Like the extraction, the move-aside follows no link planted in the install
// folder: a link in the entry's way is itself moved aside, and one on the way to it (a folder
// link or junction, or the install folder itself a link) leaves the entry refused. Paths are used
// as given; callers that want backslashes convert beforehand. Returns once every file it wrote is
// closed.
UnpackOutcome unpackPackage(const std::u16string& packageFile, const std::u16string& installFolder,
                            const UnpackProgress& progress);
