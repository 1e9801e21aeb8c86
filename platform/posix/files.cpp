// POSIX stand-in for the Windows file calls; the differences are listed in platform/files.h.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/native.h"
#include "platform/tree_path.h"

namespace platform {
namespace {

int descriptor(FileHandle file) { return static_cast<int>(file); }

bool isReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// True when an existing file named name in folder (a folder's descriptor, or AT_FDCWD for a path)
// lacks all write bits; root is refused too, as Windows refuses its administrators. A link is read
// as itself, which has every bit, as Windows reads a link's own attributes.
bool existsReadOnly(int folder, const std::string& name)
{
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode) &&
           isReadOnly(status);
}

// Opens name in folder and takes the lock that stands for a Windows share mode; never blocks.
int openLocked(int folder, const std::string& name, int flags, mode_t mode, int lock)
{
    const int fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The body of both output-file calls: name in folder, never written through a link.
FileHandle createOutputFileIn(int folder, const std::string& name, std::uint32_t attributes)
{
    if (existsReadOnly(folder, name)) return kNoFile;
    const bool readOnly = (attributes & kAttributeReadOnly) != 0;
    // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO planted there from blocking the open
    // (files ignore it). A running executable fails the open itself with ETXTBSY.
    const int fd = openLocked(folder, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, readOnly ? 0444 : 0666,
                              LOCK_EX);
    if (fd < 0) return kNoFile;
    // Truncate only once the lock is held and the file is known to be a file of one name, so that a
    // file in use elsewhere, or one whose content another name shares, keeps its content.
    // A replaced file takes the new read-only attribute too, as with CREATE_ALWAYS; an existing
    // file here is writable, so only the read-only case changes its mode. An empty file is not
    // truncated: on ext4 a truncation makes the later close flush the file's data at once.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        (status.st_size > 0 && ::ftruncate(fd, 0) != 0) || (readOnly && ::fchmod(fd, status.st_mode & 07555) != 0)) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

bool deleteFileIn(int folder, const std::string& name)
{
    return !existsReadOnly(folder, name) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool moveFileReplacingIn(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    return !existsReadOnly(toFolder, to) && ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0;
}

// An open folder of the install tree, closed when it goes.
class TreeFolder {
public:
    TreeFolder(std::u16string name, int descriptor) : m_name(std::move(name)), m_descriptor(descriptor) {}
    ~TreeFolder()
    {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    TreeFolder(TreeFolder&& other) noexcept
        : m_name(std::move(other.m_name)), m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    TreeFolder& operator=(TreeFolder&& other) noexcept
    {
        std::swap(m_name, other.m_name);
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    TreeFolder(const TreeFolder&) = delete;
    TreeFolder& operator=(const TreeFolder&) = delete;

    const std::u16string& name() const { return m_name; }
    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }

    // Whether the folder is still linked in the tree; someone may have removed it since.
    bool isLinked() const
    {
        struct stat status {};
        return ::fstat(m_descriptor, &status) == 0 && status.st_nlink > 0;
    }

    // The folder name in folder (or the path name, from AT_FDCWD) as a folder of its own, made
    // first when missing and create is set; closed when it is a link, a file, or missing.
    static TreeFolder enter(int folder, const std::u16string& name, bool create)
    {
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const std::string native = nativePath(name.c_str());
        TreeFolder level(name, -1);  // allocated before anything is opened
        level.m_descriptor = ::openat(folder, native.c_str(), kFlags);
        if (!level.isOpen() && errno == ENOENT && create && ::mkdirat(folder, native.c_str(), 0777) == 0) {
            level.m_descriptor = ::openat(folder, native.c_str(), kFlags);
        }
        return level;
    }

private:
    std::u16string m_name;
    int m_descriptor;
};

}  // namespace

// The open folders of an install tree, from its base down.
class TreeLevels {
public:
    // The innermost folder of tree, entered level by level from its base, creating missing levels
    // when create; -1 when a level is refused, and then nothing stays open. The base is opened by
    // its path, which follows the links above it. Levels open already from an earlier call that
    // tree shares are kept, unless someone removed them meanwhile; the others are closed.
    int enter(const TreePath& tree, bool create)
    {
        std::size_t shared = 0;
        while (shared < m_levels.size() && shared <= tree.folders.size() &&
               m_levels[shared].name() == (shared == 0 ? tree.base : tree.folders[shared - 1])) {
            ++shared;
        }
        while (shared > 0 && !m_levels[shared - 1].isLinked()) --shared;
        m_levels.erase(m_levels.begin() + static_cast<std::ptrdiff_t>(shared), m_levels.end());
        for (std::size_t depth = shared; depth <= tree.folders.size(); ++depth) {
            const int above = depth == 0 ? AT_FDCWD : m_levels.back().descriptor();
            TreeFolder level = TreeFolder::enter(above, depth == 0 ? tree.base : tree.folders[depth - 1], create);
            if (!level.isOpen()) {
                m_levels.clear();
                return -1;
            }
            m_levels.push_back(std::move(level));
        }
        return m_levels.back().descriptor();
    }

private:
    std::vector<TreeFolder> m_levels;
};

FileHandle openFileForReading(const char16_t* path)
{
    const int fd = openLocked(AT_FDCWD, nativePath(path), O_RDONLY, 0, LOCK_SH);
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
    return isPlainPath(path) ? createOutputFileIn(AT_FDCWD, nativePath(path), attributes) : kNoFile;
}

InstallTree::InstallTree(std::u16string base) : m_base(std::move(base)), m_levels(std::make_unique<TreeLevels>()) {}

InstallTree::~InstallTree() = default;

bool InstallTree::createFolders(const char16_t* relative)
{
    const TreePath tree = splitTreePath(m_base.c_str(), relative, false);
    return tree.valid && m_levels->enter(tree, true) >= 0;
}

FileHandle InstallTree::createOutputFile(const char16_t* relative, std::uint32_t attributes)
{
    const TreePath tree = splitTreePath(m_base.c_str(), relative, true);
    if (!tree.valid) return kNoFile;
    const int folder = m_levels->enter(tree, true);
    if (folder < 0 || !isPlainPath(tree.full.c_str())) return kNoFile;
    return createOutputFileIn(folder, nativePath(tree.name.c_str()), attributes);
}

std::uint64_t InstallTree::replacedFileSize(const char16_t* relative)
{
    const TreePath tree = splitTreePath(m_base.c_str(), relative, true);
    if (!tree.valid || !isPlainPath(tree.full.c_str())) return 0;
    const int folder = m_levels->enter(tree, false);
    struct stat status {};
    if (folder < 0 || ::fstatat(folder, nativePath(tree.name.c_str()).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

FileHandle createNewFile(const char16_t* path)
{
    if (!isPlainPath(path)) return kNoFile;
    // O_EXCL refuses whatever is there, a symbolic link included.
    const int fd = openLocked(AT_FDCWD, nativePath(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, LOCK_EX);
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

bool nativeCloseFile(FileHandle file)
{
    // Linux releases the descriptor even when close is interrupted: it is not closed again, since
    // by then the number may be another file's.
    return ::close(descriptor(file)) == 0 || errno == EINTR;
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
    const std::string native = nativePath(path);
    struct stat status {};
    if (::lstat(native.c_str(), &status) != 0) return kNoAttributes;
    if (S_ISLNK(status.st_mode)) {
        struct stat named {};
        const bool namesFolder = ::stat(native.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
        return kAttributeReparsePoint | (namesFolder ? kAttributeDirectory : kAttributeArchive);
    }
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

bool nativeVolumeRoom(const char16_t* folder, VolumeRoom* room)
{
    struct statvfs volume {};
    if (::statvfs(nativePath(folder).c_str(), &volume) != 0 || volume.f_frsize == 0 || volume.f_frsize > UINT32_MAX) {
        return false;
    }
    room->available = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    room->allocationUnit = static_cast<std::uint32_t>(volume.f_frsize);
    return true;
}

bool deleteFile(const char16_t* path)
{
    return isPlainPath(path) && deleteFileIn(AT_FDCWD, nativePath(path));
}

bool moveFileReplacing(const char16_t* from, const char16_t* to)
{
    return isPlainPath(from) && isPlainPath(to) &&
           moveFileReplacingIn(AT_FDCWD, nativePath(from), AT_FDCWD, nativePath(to));
}

bool deleteFileBelow(const char16_t* base, const char16_t* relative)
{
    const TreePath tree = splitTreePath(base, relative, true);
    if (!tree.valid || !isPlainPath(tree.full.c_str())) return false;
    TreeLevels levels;
    const int folder = levels.enter(tree, false);
    return folder >= 0 && deleteFileIn(folder, nativePath(tree.name.c_str()));
}

bool moveFileReplacingBelow(const char16_t* base, const char16_t* from, const char16_t* to)
{
    const TreePath source = splitTreePath(base, from, true);
    const TreePath target = splitTreePath(base, to, true);
    if (!source.valid || !target.valid || !isPlainPath(source.full.c_str()) || !isPlainPath(target.full.c_str())) {
        return false;
    }
    TreeLevels sourceLevels;
    TreeLevels targetLevels;
    const int sourceFolder = sourceLevels.enter(source, false);
    const int targetFolder = sourceFolder < 0 ? -1 : targetLevels.enter(target, false);
    return targetFolder >= 0 && moveFileReplacingIn(sourceFolder, nativePath(source.name.c_str()), targetFolder,
                                                    nativePath(target.name.c_str()));
}

}  // namespace platform
