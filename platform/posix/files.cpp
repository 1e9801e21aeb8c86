// POSIX stand-in for the Windows file calls; the differences are listed in platform/files.h.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/posix/native.h"

namespace platform {
namespace {

int descriptor(FileHandle file) { return static_cast<int>(file); }

bool isReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// True when an existing file at path lacks all write bits; root is refused too, as Windows
// refuses its administrators.
bool existsReadOnly(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && isReadOnly(status);
}

// Opens and takes the lock that stands for a Windows share mode; never blocks.
int openLocked(const std::string& path, int flags, mode_t mode, int lock)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FileHandle openFileForReading(const char16_t* path)
{
    const int fd = openLocked(nativePath(path), O_RDONLY, 0, LOCK_SH);
    if (fd < 0) return kNoFile;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

FileHandle createOutputFile(const char16_t* path, std::uint32_t attributes)
{
    if (!isPlainPath(path)) return kNoFile;
    const std::string native = nativePath(path);
    if (existsReadOnly(native)) return kNoFile;
    const bool readOnly = (attributes & kAttributeReadOnly) != 0;
    // Truncate only once the lock is held, so a file in use elsewhere keeps its content.
    // A running executable fails the open itself with ETXTBSY.
    const int fd = openLocked(native, O_WRONLY | O_CREAT, readOnly ? 0444 : 0666, LOCK_EX);
    if (fd < 0) return kNoFile;
    // A replaced file takes the new read-only attribute too, as with CREATE_ALWAYS; an existing
    // file here is writable, so only the read-only case changes its mode. An empty file is not
    // truncated: on ext4 a truncation makes the later close flush the file's data at once.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || (status.st_size > 0 && ::ftruncate(fd, 0) != 0) ||
        (readOnly && ::fchmod(fd, status.st_mode & 07555) != 0)) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

FileHandle createNewFile(const char16_t* path)
{
    if (!isPlainPath(path)) return kNoFile;
    // O_EXCL refuses whatever is there, a symbolic link included.
    const int fd = openLocked(nativePath(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, LOCK_EX);
    return fd < 0 ? kNoFile : fd;
}

bool isFileInUse(const char16_t* path)
{
    if (!isPlainPath(path)) return false;
    const std::string native = nativePath(path);
    struct stat status {};
    if (::stat(native.c_str(), &status) != 0 || S_ISDIR(status.st_mode) || isReadOnly(status)) return false;
    // Opened without truncation, only to ask for the writer's lock; a running executable refuses
    // the open itself.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno == ETXTBSY;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void closeFile(FileHandle file)
{
    if (file != kNoFile) ::close(descriptor(file));
}

bool fileSize(FileHandle file, std::uint32_t* size)
{
    struct stat status {};
    if (::fstat(descriptor(file), &status) != 0 || status.st_size > off_t{UINT32_MAX}) return false;
    *size = static_cast<std::uint32_t>(status.st_size);
    return true;
}

bool seekFile(FileHandle file, std::uint32_t offset)
{
    if (offset > std::uint32_t{INT32_MAX}) return false;
    return ::lseek(descriptor(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool nativeReadFile(FileHandle file, void* buffer, std::uint32_t length, std::uint32_t* received)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::uint32_t total = 0;
    while (total < length) {
        const ssize_t got = ::read(descriptor(file), bytes + total, length - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        total += static_cast<std::uint32_t>(got);
    }
    *received = total;
    return true;
}

bool nativeWriteFile(FileHandle file, const void* data, std::uint32_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t total = 0;
    while (total < length) {
        const ssize_t put = ::write(descriptor(file), bytes + total, length - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        total += static_cast<std::uint32_t>(put);
    }
    return true;
}

bool setFileTimes(FileHandle file, FileTime /*creation: not settable here*/, FileTime lastAccess,
                  FileTime lastWrite)
{
    const struct timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    return ::futimens(descriptor(file), times) == 0;
}

bool keepsHiddenAndSystemAttributes() { return false; }

std::uint32_t fileAttributes(const char16_t* path)
{
    struct stat status {};
    if (::stat(nativePath(path).c_str(), &status) != 0) return kNoAttributes;
    if (S_ISDIR(status.st_mode)) return kAttributeDirectory;
    return isReadOnly(status) ? (kAttributeArchive | kAttributeReadOnly) : kAttributeArchive;
}

bool createFolder(const char16_t* path)
{
    return isPlainPath(path) && ::mkdir(nativePath(path).c_str(), 0777) == 0;
}

std::u16string currentFolder()
{
    std::string folder(PATH_MAX, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr) return {};
    folder.resize(folder.find('\0'));
    return fromNativePath(folder);
}

bool deleteFile(const char16_t* path)
{
    if (!isPlainPath(path)) return false;
    const std::string native = nativePath(path);
    if (existsReadOnly(native)) return false;
    return ::unlink(native.c_str()) == 0;
}

bool moveFileReplacing(const char16_t* from, const char16_t* to)
{
    if (!isPlainPath(from) || !isPlainPath(to)) return false;
    const std::string target = nativePath(to);
    if (existsReadOnly(target)) return false;
    return ::rename(nativePath(from).c_str(), target.c_str()) == 0;
}

}  // namespace platform
