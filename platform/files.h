// Files and folders as the installer needs them: the archive it reads, the files it writes, and the
// move-aside of files in use. Paths are NUL-terminated UTF-16; "\\" and "/" both separate folders.
//
// Back ends differ where the operating systems do; each difference is stated here, once:
// - Sharing. Windows enforces share modes. The POSIX back end imitates them with advisory locks
//   taken by every open through this layer: a reader holds a shared lock, a writer an exclusive one,
//   so a second writer, or a writer beside a reader, fails as a sharing violation does. A running
//   executable cannot be opened for writing on either system.
// - Attributes. Read-only is the absence of write bits on POSIX, honoured even for root: an existing
//   read-only file is neither replaced, deleted, nor overwritten by a move. Hidden, system and
//   archive have no POSIX equivalent; they are accepted and ignored.
// - Times. POSIX cannot set a creation time; last-access and last-write times are set.
// - Links. Both back ends read a link's (a symbolic link's; on Windows also a junction's) own
//   attributes, delete and move the link itself, and never write through a link at a file's own
//   name; only openFileForReading and isFileInUse, which change nothing, follow it. Windows marks a
//   link to a folder as a folder when the link is made; POSIX links carry no such mark, so
//   fileAttributes looks at what the link names for that bit.
// - The install tree (InstallTree and the calls ending in "Below"). POSIX opens each level relative
//   to the one above it (openat with O_NOFOLLOW), so no level can be swapped for a link between its
//   check and its use. Windows makes and opens each level below the base relative to the one above
//   it as well (NtCreateFile with that level as its root), checks each level by its path and holds
//   it open, as a process holds its current folder, so that it can be neither renamed nor removed
//   while the call (or the InstallTree) works below it. A held folder that is still empty can yet
//   be turned into a junction, by someone allowed to write it, between its check and the next
//   step; the level is checked again after that step, so nothing is written or replaced through
//   it, but an empty file made in that moment stays where the junction points.
// Names are refused alike: both back ends create, delete and move only plain paths (isPlainPath),
// so that Linux shows what Windows would do with a name that it reads as a device or a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_time.h"

namespace platform {

// An open file: a Win32 HANDLE or a POSIX descriptor.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Win32 file-attribute bits, as archives and the Windows API carry them.
enum FileAttribute : std::uint32_t {
    kAttributeReadOnly = 0x1,
    kAttributeHidden = 0x2,
    kAttributeSystem = 0x4,
    kAttributeDirectory = 0x10,
    kAttributeArchive = 0x20,
    kAttributeReparsePoint = 0x400,  // a link: a symbolic link, or on Windows a junction
};
// What fileAttributes() answers when nothing exists at the path.
inline constexpr std::uint32_t kNoAttributes = 0xFFFFFFFF;

// Whether Windows reads path as an ordinary file or folder. It does not when a component (after a
// leading drive) is a reserved device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9,
// LPT1 to LPT9, and COM and LPT with a superscript 1, 2 or 3) with or without an extension, as
// "aux.txt"; keeps a colon, which names a stream of another file; holds a character Windows
// refuses in names (below 0x20, or one of < > " | ? *); or ends in a dot or a space, which Windows
// drops, naming another file. Nor when path begins with "\\\\.\\" or "\\\\?\\" (either separator),
// the namespaces of devices and of the object manager ("\\\\.\\PhysicalDrive0",
// "\\\\?\\GLOBALROOT\\Device\\..."). "." and ".." are plain.
bool isPlainPath(const char16_t* path);

// Opens an existing file for reading; others may read it meanwhile, nobody may write it.
// kNoFile when it is missing, denied, or held open for writing.
FileHandle openFileForReading(const char16_t* path);

// Creates a file for writing, replacing and truncating an existing one, and holds it unshared
// until closed. attributes are the Win32 bits the file gets (read-only, hidden, system, archive).
// kNoFile when the path is not plain, bad or denied, the file is in use (open elsewhere, or a
// running executable), an existing file is read-only (on Windows also: hidden or system while
// attributes lack those bits), or what is at path is a link or a file with another name too (a
// hard link), whose content belongs to that other name; such a file is refused before anything
// in it changes.
FileHandle createOutputFile(const char16_t* path, std::uint32_t attributes);

// Creates a new file for writing and holds it unshared until closed; what is already at path is
// never opened. kNoFile when anything exists there (a file, a folder, a link), the path is not
// plain, or the folder is denied.
FileHandle createNewFile(const char16_t* path);

// Whether the file at path is in use: held open by another without write sharing, or a running
// program, so that it can be neither written nor replaced now. false when nothing is there, it is
// a folder, the path is not plain, or it is kept from writers otherwise (read-only, denied).
bool isFileInUse(const char16_t* path);

// Closes a file; false when the system reports that the close failed: data it could not write
// out after all (a network file, a quota), or on Windows a filter (an antivirus scan) failing it.
// Such a file must be taken as not written. kNoFile is closed at once, successfully.
bool closeFile(FileHandle file);

// The file's size, for files below 4 GiB; false otherwise or on failure. The read position stays
// where it is.
bool fileSize(FileHandle file, std::uint32_t* size);

// Moves the read position to an absolute offset. Offsets of 2 GiB and more are out of reach, as
// for the Windows call with a signed 32-bit distance: false.
bool seekFile(FileHandle file, std::uint32_t offset);

// Reads up to length bytes; *received may be less at the end of the file. false on a read error.
bool readFile(FileHandle file, void* buffer, std::uint32_t length, std::uint32_t* received);

// Writes all length bytes; false when not all of them could be written (a full disk).
bool writeFile(FileHandle file, const void* data, std::uint32_t length);

// Stamps the three times on an open output file; POSIX ignores the creation time.
bool setFileTimes(FileHandle file, FileTime creation, FileTime lastAccess, FileTime lastWrite);

// Whether the system keeps the hidden and system attributes (Windows) or ignores them (POSIX).
bool keepsHiddenAndSystemAttributes();

// The attribute bits of whatever is at path, or kNoAttributes when nothing is there. A link is
// itself: kAttributeReparsePoint, with kAttributeDirectory for a link to a folder.
std::uint32_t fileAttributes(const char16_t* path);

// Creates one folder level; the parent must exist. false when it could not be made (also when
// something already exists there, or the path is not plain).
bool createFolder(const char16_t* path);

// Creates path and its missing parents. true when path is a folder afterwards, also when it was one
// already; false when a level could not be made or a file is in the way. Written here over
// createFolder and fileAttributes, once for both back ends.
inline bool createFolders(const char16_t* path)
{
    const std::u16string folder(path);
    // Each level ends at a separator; one at the very start belongs to the root, not to a level.
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end == folder.size() || folder[end] == u'/' || folder[end] == u'\\') {
            const std::u16string level = folder.substr(0, end);
            if (fileAttributes(level.c_str()) == kNoAttributes) createFolder(level.c_str());
        }
    }
    const std::uint32_t attributes = fileAttributes(path);
    return attributes != kNoAttributes && (attributes & kAttributeDirectory) != 0;
}

// The process's current folder, without a trailing separator (except for a root).
std::u16string currentFolder();

// Deletes a file; false when it is missing, in use on Windows, read-only, or its path not plain.
bool deleteFile(const char16_t* path);

// Renames from to to, replacing an existing file at to; false when to is read-only or in use on
// Windows, either path is not plain, or from cannot be moved. A running executable or a loaded
// library can be moved.
bool moveFileReplacing(const char16_t* from, const char16_t* to);

// The install tree: a base folder that the user chose, and everything below it. These calls work
// below base without following any link there, so that a link a user planted in the tree (to a
// file or a folder elsewhere) never leads them out of it: every folder level of relative is
// created and entered as a folder of its own, and one that is a link, a file or missing (where
// nothing is created) refuses the call. Links above base are followed: they are the user's choice
// (a redirected or synchronised profile folder, say); base itself belongs to the tree. Relative
// paths skip "." levels and repeated separators; a ".." level refuses the call, and so does a
// composed path that is not plain.
//
// An InstallTree keeps the levels that its last call entered, so that writing many files into few
// folders enters each folder once rather than once per file: a call enters only the levels below
// those that it shares with the last call. A kept level stays held as entering holds it: on
// Windows, open without delete sharing, so that it can be neither renamed nor removed until the
// tree lets go of it; the innermost one kept, which may have been empty since, is checked again
// by each call before anything is made or opened below it, as entering checks a level. On POSIX,
// by its descriptor, so that a level someone renamed meanwhile is still the folder written to
// (never a link put in its place), and one someone removed is entered anew. One thread at a time.
class TreeLevels;  // the back end's open folder levels

class InstallTree {
public:
    explicit InstallTree(std::u16string base);
    ~InstallTree();
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    // Creates base when it is missing (one level: its parent must exist) and the missing folders
    // of relative below it. true when relative is a folder afterwards, also when it was one already.
    bool createFolders(const char16_t* relative);

    // createOutputFile for the file relative below base, after its missing folders have been
    // created as by createFolders. kNoFile also when relative ends in a separator or a folder is
    // refused.
    FileHandle createOutputFile(const char16_t* relative, std::uint32_t attributes);

    // The size of the file at relative below base, which an output file there would replace; 0
    // when nothing is there, or a folder, or a link (a link is itself replaced, so the file it
    // names keeps its room), and when a folder on the way is refused or the path is not plain.
    // Creates nothing.
    std::uint64_t replacedFileSize(const char16_t* relative);

private:
    std::u16string m_base;
    std::unique_ptr<TreeLevels> m_levels;
};

// One call's worth of an InstallTree, for callers that make a single file or folder.
inline bool createFoldersBelow(const char16_t* base, const char16_t* relative)
{
    return InstallTree(base).createFolders(relative);
}
inline FileHandle createOutputFileBelow(const char16_t* base, const char16_t* relative, std::uint32_t attributes)
{
    return InstallTree(base).createOutputFile(relative, attributes);
}

// deleteFile and moveFileReplacing for files below base (from and to both relative to it); false
// also when a folder on the way is refused. A link at the file itself is deleted or moved.
bool deleteFileBelow(const char16_t* base, const char16_t* relative);
bool moveFileReplacingBelow(const char16_t* base, const char16_t* from, const char16_t* to);

// The room left on the volume that holds folder: the bytes this process may still write there
// (Windows: the caller's free room as GetDiskFreeSpaceExW tells it, within a quota; POSIX: what is
// left to users other than root, f_bavail), and the volume's allocation unit, the step in which
// files take room. false when the volume cannot be asked.
struct VolumeRoom {
    std::uint64_t available;
    std::uint32_t allocationUnit;
};
bool volumeRoom(const char16_t* folder, VolumeRoom* room);

// Test seam: every read, write and close of this layer (readFile, writeFile, closeFile) goes
// through these calls, which tests and benchmarks may replace to produce a short read, a full
// disk, or a close that fails or takes as long as an antivirus scan on demand. A call is replaced
// only while no other thread can be making it; never changed by the program.
struct FileIoCalls {
    bool (*read)(FileHandle file, void* buffer, std::uint32_t length, std::uint32_t* received);
    bool (*write)(FileHandle file, const void* data, std::uint32_t length);
    bool (*close)(FileHandle file);
};
FileIoCalls& fileIoCalls();

// Test seam: volumeRoom goes through this call, which tests may replace to show a volume nearly
// full on demand, under the same rule as fileIoCalls.
using VolumeRoomCall = bool (*)(const char16_t* folder, VolumeRoom* room);
VolumeRoomCall& volumeRoomCall();

// The back end's own calls, which fileIoCalls() holds unless a test replaced them.
bool nativeReadFile(FileHandle file, void* buffer, std::uint32_t length, std::uint32_t* received);
bool nativeWriteFile(FileHandle file, const void* data, std::uint32_t length);
bool nativeCloseFile(FileHandle file);
bool nativeVolumeRoom(const char16_t* folder, VolumeRoom* room);

}  // namespace platform
