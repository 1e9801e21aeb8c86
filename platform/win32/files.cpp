// Windows back end of the file layer: the Win32 calls with the access, share modes and
// dispositions the installer has always used.
#include "platform/files.h"

#include <windows.h>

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
bool mayReplace(const char16_t* path, DWORD newAttributes)
{
    const DWORD existing = GetFileAttributesW(wide(path));
    if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY)) return true;
    const DWORD keptBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((existing & FILE_ATTRIBUTE_READONLY) || (existing & keptBits & ~newAttributes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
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
    if (!isPlainPath(path) || !mayReplace(path, attributes)) return kNoFile;
    const HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes,
                                    nullptr);
    // A replaced file takes the new attributes, as NTFS gives them; Wine keeps the old ones.
    // Read-only set now still lets this handle write.
    if (file != INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS) {
        SetFileAttributesW(wide(path), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
    }
    return wrap(file);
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

void closeFile(FileHandle file)
{
    if (file != kNoFile) CloseHandle(nativeHandle(file));
}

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

bool deleteFile(const char16_t* path) { return isPlainPath(path) && DeleteFileW(wide(path)) != FALSE; }

bool moveFileReplacing(const char16_t* from, const char16_t* to)
{
    // Only the read-only rule applies to a replaced file here.
    if (!isPlainPath(from) || !isPlainPath(to)) return false;
    if (!mayReplace(to, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return false;
    return MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace platform
