// Windows back end of the file layer: the Win32 calls with the access and share modes the installer
// has always used, and the checks that keep links out of its way (so an output file is opened,
// checked and then emptied, where CREATE_ALWAYS would empty it at once).
#include "platform/files.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tree_path.h"
#include "platform/win32/native.h"

namespace platform {
namespace {

HANDLE nativeHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle wrap(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

// Windows refuses to replace or overwrite a read-only file, and CREATE_ALWAYS refuses a hidden
// or system file whose bits the new attributes lack. Wine running as root enforces neither, so
// the rule is also checked here, before the calls that would enforce it on Windows.
bool mayReplaceAttributes(DWORD existing, DWORD newAttributes)
{
    const DWORD keptBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((existing & FILE_ATTRIBUTE_READONLY) || (existing & keptBits & ~newAttributes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool mayReplace(const char16_t* path, DWORD newAttributes)
{
    const DWORD existing = GetFileAttributesW(wide(path));
    return existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY) ||
           mayReplaceAttributes(existing, newAttributes);
}

// Whether a file just opened (OPEN_ALWAYS, as itself with FILE_FLAG_OPEN_REPARSE_POINT) may be
// written: not a link, without another name (a hard link) that shares its content, and, when it
// was there before, one that may be replaced. Asked for only these two classes, not with
// GetFileInformationByHandle, which also reads the volume's serial number and the file's name:
// under Wine that walks every folder up to the root, for each file written.
bool mayWriteOpened(HANDLE file, bool existed, DWORD newAttributes)
{
    FILE_ATTRIBUTE_TAG_INFO attributes;
    FILE_STANDARD_INFO standard;
    return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &attributes, sizeof attributes) &&
           GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
           (attributes.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && standard.NumberOfLinks == 1 &&
           (!existed || mayReplaceAttributes(attributes.FileAttributes, newAttributes));
}

// Empties a file that was there and gives it the new attributes, as CREATE_ALWAYS would have done.
// Read-only set now still lets this handle write.
bool replaceContent(HANDLE file, std::uint32_t attributes)
{
    FILE_BASIC_INFO basic = {};  // times of zero are left as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetEndOfFile(file) && SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// A level of an install tree: a folder, and not a reparse point. Asked by path, which names the
// level the caller holds; Wine, too, shows a Unix link to a folder as a reparse point there.
bool isPlainFolder(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

// A folder of an install tree, checked and then held open as a process holds its current folder
// (traverse access, shared for reading and writing but not deleting), so that it can be neither
// renamed, removed nor replaced while it is held.
class HeldFolder {
public:
    HeldFolder(std::u16string path, HANDLE handle) : m_path(std::move(path)), m_handle(handle) {}
    ~HeldFolder()
    {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    HeldFolder(HeldFolder&& other) noexcept
        : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    HeldFolder& operator=(HeldFolder&& other) noexcept
    {
        std::swap(m_path, other.m_path);
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const std::u16string& path() const { return m_path; }

    // path held as a folder of the tree, made first when create is set and it is missing; null
    // when it is missing, not a folder, or a reparse point. Made before it is opened, where
    // there is nothing to make the creation just fails: in a new installation most folders are
    // missing, and an open that fails costs as much as the creation.
    static std::optional<HeldFolder> hold(const std::u16string& path, bool create)
    {
        HeldFolder level(path, INVALID_HANDLE_VALUE);  // allocated before anything is opened
        if (create) CreateDirectoryW(wide(path), nullptr);
        level.m_handle = open(path);
        return level.checked();
    }

    // The folder name in parent, held as hold() holds parent's path joined with name (path), and
    // made in the same call when create is set and it is missing: named relative to parent's
    // handle, as a documented native call (NtCreateFile) allows and the Win32 calls do not, so
    // that the levels above are not looked up again, and one call does what creating the
    // folder and opening it did in two (each a round trip through the wineserver under Wine).
    static std::optional<HeldFolder> holdIn(const HeldFolder& parent, const std::u16string& name,
                                            std::u16string path, bool create)
    {
        constexpr std::size_t kLongestName = 0x7FFF;  // in UTF-16 units, as a UNICODE_STRING counts bytes
        if (name.size() > kLongestName) return std::nullopt;
        HeldFolder level(std::move(path), INVALID_HANDLE_VALUE);
        UNICODE_STRING objectName;
        objectName.Buffer = const_cast<wchar_t*>(wide(name));
        objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        objectName.MaximumLength = objectName.Length;
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent.m_handle, nullptr);
        IO_STATUS_BLOCK status;
        HANDLE handle = INVALID_HANDLE_VALUE;
        const NTSTATUS result =
            NtCreateFile(&handle, FILE_TRAVERSE | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, create ? FILE_OPEN_IF : FILE_OPEN,
                         FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT |
                             FILE_SYNCHRONOUS_IO_NONALERT,
                         nullptr, 0);
        if (result < 0) return std::nullopt;  // an error status
        level.m_handle = handle;
        return level.checked();
    }

private:
    // This level, once opened, unless it is no plain folder (where the open did not fail).
    std::optional<HeldFolder> checked()
    {
        if (m_handle == INVALID_HANDLE_VALUE || !isPlainFolder(m_path)) return std::nullopt;
        return std::move(*this);
    }

    static HANDLE open(const std::u16string& path)
    {
        return CreateFileW(wide(path), FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }

    std::u16string m_path;
    HANDLE m_handle;
};

// The held folders of an install tree, from its base down.
class TreeLevels {
public:
    // Holds tree's base and its folder levels, creating missing ones when create; false when a
    // level is missing, not a folder, or a reparse point, and then nothing stays held. Levels held
    // already by an earlier call that tree shares are kept; the others are let go of.
    bool enter(const TreePath& tree, bool create)
    {
        std::u16string path = tree.base;
        std::size_t depth = 0;
        while (depth < m_levels.size() && depth <= tree.folders.size() && m_levels[depth].path() == path) {
            if (depth < tree.folders.size()) path = joinedPath(path, tree.folders[depth]);
            ++depth;
        }
        letGoFrom(depth);
        // The innermost level kept was checked when an earlier call entered it; still empty then, it
        // may have been turned into a junction since. Checked again before anything below it.
        if (!innermostUnchanged()) {
            m_levels.clear();
            return false;
        }
        for (; depth <= tree.folders.size(); ++depth) {
            std::optional<HeldFolder> level =
                depth == 0 ? HeldFolder::hold(path, create)
                           : HeldFolder::holdIn(m_levels.back(), tree.folders[depth - 1], path, create);
            // The level above is checked again: this one may have been made through it.
            if (!level || !innermostUnchanged()) {
                m_levels.clear();
                return false;
            }
            m_levels.push_back(std::move(*level));
            if (depth < tree.folders.size()) path = joinedPath(path, tree.folders[depth]);
        }
        return true;
    }

    // Whether the innermost folder is still a plain one: while it was empty, someone allowed to
    // write it could turn it into a junction after its check.
    bool innermostUnchanged() const { return m_levels.empty() || isPlainFolder(m_levels.back().path()); }

private:
    void letGoFrom(std::size_t depth)
    {
        if (depth < m_levels.size()) m_levels.erase(m_levels.begin() + static_cast<std::ptrdiff_t>(depth), m_levels.end());
    }

    std::vector<HeldFolder> m_levels;
};

namespace {

// The body of both output-file calls. The file is opened as itself rather than through a link and
// without truncation, and changed only once it is known to be a file of one name, which may be
// replaced, in a folder that is still the one checked.
FileHandle createOutputFileIn(const TreeLevels& folders, const std::u16string& path, std::uint32_t attributes)
{
    if (!isPlainPath(path.c_str())) return kNoFile;
    const HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kNoFile;
    const bool replacing = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!mayWriteOpened(file, replacing, attributes) || !folders.innermostUnchanged() ||
        (replacing && !replaceContent(file, attributes))) {
        CloseHandle(file);
        return kNoFile;
    }
    return wrap(file);
}

FILETIME toFiletime(FileTime time)
{
    FILETIME converted;
    converted.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
    converted.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return converted;
}

}  // namespace

FileHandle openFileForReading(const char16_t* path)
{
    return wrap(CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle createOutputFile(const char16_t* path, std::uint32_t attributes)
{
    return createOutputFileIn(TreeLevels(), path, attributes);
}

InstallTree::InstallTree(std::u16string base) : m_base(std::move(base)), m_levels(std::make_unique<TreeLevels>()) {}

InstallTree::~InstallTree() = default;

bool InstallTree::createFolders(const char16_t* relative)
{
    const TreePath tree = splitTreePath(m_base.c_str(), relative, false);
    return tree.valid && m_levels->enter(tree, true);
}

FileHandle InstallTree::createOutputFile(const char16_t* relative, std::uint32_t attributes)
{
    const TreePath tree = splitTreePath(m_base.c_str(), relative, true);
    return tree.valid && m_levels->enter(tree, true) ? createOutputFileIn(*m_levels, tree.full, attributes) : kNoFile;
}

std::uint64_t InstallTree::replacedFileSize(const char16_t* relative)
{
    const TreePath tree = splitTreePath(m_base.c_str(), relative, true);
    WIN32_FILE_ATTRIBUTE_DATA file;
    // Asked by path below the levels held, without opening the file: a link's own attributes.
    if (!tree.valid || !isPlainPath(tree.full.c_str()) || !m_levels->enter(tree, false) ||
        !GetFileAttributesExW(wide(tree.full), GetFileExInfoStandard, &file) ||
        (file.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return 0;
    }
    return (std::uint64_t{file.nFileSizeHigh} << 32) | file.nFileSizeLow;
}

FileHandle createNewFile(const char16_t* path)
{
    if (!isPlainPath(path)) return kNoFile;
    // CREATE_NEW fails on anything already there, a link included.
    return wrap(CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool isFileInUse(const char16_t* path)
{
    if (!isPlainPath(path)) return false;
    // A writer that shares everything conflicts only with a holder that denies writers, or with a
    // running program's image; a folder or a read-only file is refused as access denied instead.
    const HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool nativeCloseFile(FileHandle file) { return CloseHandle(nativeHandle(file)) != FALSE; }

bool fileSize(FileHandle file, std::uint32_t* size)
{
    LARGE_INTEGER length;
    if (!GetFileSizeEx(nativeHandle(file), &length) || length.QuadPart > 0xFFFFFFFF) return false;
    *size = static_cast<std::uint32_t>(length.QuadPart);
    return true;
}

bool seekFile(FileHandle file, std::uint32_t offset)
{
    // A signed 32-bit distance: offsets of 2 GiB and more turn negative and fail.
    if (offset > 0x7FFFFFFFu) return false;
    SetLastError(NO_ERROR);
    const DWORD reached =
        SetFilePointer(nativeHandle(file), static_cast<LONG>(offset), nullptr, FILE_BEGIN);
    return !(reached == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool nativeReadFile(FileHandle file, void* buffer, std::uint32_t length, std::uint32_t* received)
{
    DWORD got = 0;
    if (!ReadFile(nativeHandle(file), buffer, length, &got, nullptr)) return false;
    *received = got;
    return true;
}

bool nativeWriteFile(FileHandle file, const void* data, std::uint32_t length)
{
    DWORD written = 0;
    return WriteFile(nativeHandle(file), data, length, &written, nullptr) && written == length;
}

bool setFileTimes(FileHandle file, FileTime creation, FileTime lastAccess, FileTime lastWrite)
{
    const FILETIME created = toFiletime(creation);
    const FILETIME accessed = toFiletime(lastAccess);
    const FILETIME written = toFiletime(lastWrite);
    return SetFileTime(nativeHandle(file), &created, &accessed, &written) != FALSE;
}

bool keepsHiddenAndSystemAttributes() { return true; }

std::uint32_t fileAttributes(const char16_t* path)
{
    const DWORD attributes = GetFileAttributesW(wide(path));
    return attributes == INVALID_FILE_ATTRIBUTES ? kNoAttributes : attributes;
}

bool createFolder(const char16_t* path)
{
    return isPlainPath(path) && CreateDirectoryW(wide(path), nullptr) != FALSE;
}

std::u16string currentFolder()
{
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return {};  // does not fit the installer's path buffers
    return std::u16string(reinterpret_cast<const char16_t*>(folder), length);
}

bool nativeVolumeRoom(const char16_t* folder, VolumeRoom* room)
{
    // The volume's full size class is what GetDiskFreeSpaceExW asks for the caller's free room; it
    // gives the allocation unit in the same answer, for the volume the folder is on (a volume
    // mounted in a folder included), which GetDiskFreeSpaceW would want the volume's root for.
    const HANDLE handle = CreateFileW(wide(folder), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILE_FS_FULL_SIZE_INFORMATION volume;
    IO_STATUS_BLOCK status;
    const NTSTATUS result =
        NtQueryVolumeInformationFile(handle, &status, &volume, sizeof volume, FileFsFullSizeInformation);
    CloseHandle(handle);
    const std::uint64_t unit = std::uint64_t{volume.SectorsPerAllocationUnit} * volume.BytesPerSector;
    if (result < 0 || unit == 0 || unit > 0xFFFFFFFFu || volume.CallerAvailableAllocationUnits.QuadPart < 0) {
        return false;
    }
    room->available = static_cast<std::uint64_t>(volume.CallerAvailableAllocationUnits.QuadPart) * unit;
    room->allocationUnit = static_cast<std::uint32_t>(unit);
    return true;
}

bool deleteFile(const char16_t* path) { return isPlainPath(path) && DeleteFileW(wide(path)) != FALSE; }

bool moveFileReplacing(const char16_t* from, const char16_t* to)
{
    // Only the read-only rule applies to a replaced file here.
    if (!isPlainPath(from) || !isPlainPath(to)) return false;
    if (!mayReplace(to, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
    return MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool deleteFileBelow(const char16_t* base, const char16_t* relative)
{
    const TreePath tree = splitTreePath(base, relative, true);
    TreeLevels folders;
    return tree.valid && folders.enter(tree, false) && deleteFile(tree.full.c_str());
}

bool moveFileReplacingBelow(const char16_t* base, const char16_t* from, const char16_t* to)
{
    const TreePath source = splitTreePath(base, from, true);
    const TreePath target = splitTreePath(base, to, true);
    TreeLevels sourceFolders;
    TreeLevels targetFolders;
    return source.valid && target.valid && sourceFolders.enter(source, false) && targetFolders.enter(target, false) &&
           moveFileReplacing(source.full.c_str(), target.full.c_str());
}

}  // namespace platform
