// Shared helpers of the test suites: temporary folders, files, archive and signing fixtures, helper processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/files.h"

namespace test_support {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }
    // path() / relative, as a string.
    std::string file(const std::string& relative) const { return (m_path / relative).string(); }

private:
    fs::path m_path;
};

std::u16string u16(const std::string& utf8);

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
std::string hexToBytes(const std::string& hex);

// The archive that tests/fixtures/make_archive.py built for the named fixture before the tests
// ran, and the folder into which unzip extracted it (for the fixtures that have one).
std::string fixtureArchive(const std::string& fixture);
std::string unzipReference(const std::string& fixture);

// A file that tests/fixtures/make_signed_files.sh made before the tests ran.
std::string signingFixture(const std::string& name);
// The SHA-256 fingerprint (lower-case hex) of the code-signing leaf that root.pem issued.
std::string testSignerFingerprint();

// Waits until a file exists at path, written by another process; false after timeout.
bool waitForFile(const std::string& path, std::chrono::seconds timeout = std::chrono::seconds(30));

// A file of a tree, as extraction tools leave it.
struct TreeFile {
    bool folder = false;
    std::string content;
    bool writable = false;
    std::time_t modified = 0;
};
// Every file and folder below root, keyed by its path relative to root with "/" separators.
std::map<std::string, TreeFile> listTree(const std::string& root);

// The modification time of a file, in seconds since 1970.
std::time_t modificationTime(const std::string& path);

// A helper process that holds a file open without write sharing, or that runs from a copy of
// its executable, until released. Released when destroyed.
class FileHolder {
public:
    enum class Mode { HoldOpen, RunAs };
    // HoldOpen: opens target for reading, others may not write it. RunAs: copies the helper
    // executable to target and runs it from there.
    FileHolder(Mode mode, const std::string& target);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool ready() const { return m_ready; }
    void release();

private:
    std::string m_marker;
    bool m_ready = false;
};

// Replaces calls of the file layer's table (platform::fileIoCalls) for as long as it lives, and
// then puts back what was there. Made before and destroyed after whatever makes those calls on
// threads of its own (an open archive, a running worker).
class ReplacedFileCalls {
public:
    ReplacedFileCalls() : m_saved(platform::fileIoCalls()) {}
    ~ReplacedFileCalls() { platform::fileIoCalls() = m_saved; }
    ReplacedFileCalls(const ReplacedFileCalls&) = delete;
    ReplacedFileCalls& operator=(const ReplacedFileCalls&) = delete;

private:
    platform::FileIoCalls m_saved;
};

// The close of the file whose written data begins with prefix fails (after the file is closed),
// as when a filter refuses a file or the system cannot keep what was written.
class FailingClose : public ReplacedFileCalls {
public:
    explicit FailingClose(const std::string& prefix);
};

// Shows every volume with available bytes of room and the given allocation unit
// (platform::volumeRoomCall), or as one that cannot be asked when allocationUnit is 0, for as long
// as it lives, and then puts back what was there. Made and destroyed as ReplacedFileCalls is.
class ReplacedVolumeRoom {
public:
    ReplacedVolumeRoom(std::uint64_t available, std::uint32_t allocationUnit);
    ~ReplacedVolumeRoom() { platform::volumeRoomCall() = m_saved; }
    ReplacedVolumeRoom(const ReplacedVolumeRoom&) = delete;
    ReplacedVolumeRoom& operator=(const ReplacedVolumeRoom&) = delete;

private:
    platform::VolumeRoomCall m_saved;
};

// Limits the size of files this process may write, so that a write fails as on a full disk,
// until destroyed. POSIX only (RLIMIT_FSIZE): Windows has no such limit, and there active() is
// false.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = false;
    std::uint64_t m_savedLimit = 0;
};

// Sets the user's system proxy for plain and TLS connections to 127.0.0.1:port, as the user
// would, until destroyed, with the host directHost (when not empty) reached without it: on Windows
// the Internet settings of the current user (the registry value that the control panel writes),
// elsewhere the proxy environment variables as curl reads them (http_proxy, HTTPS_PROXY, both
// without a scheme, and NO_PROXY).
class SystemProxy {
public:
    explicit SystemProxy(unsigned short port, const std::string& directHost = {});
    ~SystemProxy();
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;
};

// A file that tests/fixtures/make_tls_certificates.sh made before the tests ran.
std::string tlsFixture(const std::string& name);

// The links a user can plant in a folder that they may write, to a file or folder elsewhere.
enum class LinkKind { FileSymbolicLink, FolderSymbolicLink, Junction, HardLink };

// A link planted at link to target, as a user would plant it. Declared after the folder it stands
// in, so that it goes first: under Wine it is a Unix link, which Wine's own calls cannot remove
// (they act on what the link names), so it is removed with rm. An empty folder at link becomes the
// link, as a user can turn a folder that another program holds open into one: Windows makes a
// junction of it in place, while a symbolic link could not take its name; POSIX, and Wine through
// the Unix calls, which its share modes do not bind, remove it and put a symbolic link there.
class PlantedLink {
public:
    PlantedLink(LinkKind kind, const std::string& target, const std::string& link);
    ~PlantedLink()
    {
        if (m_remove) m_remove();
    }
    PlantedLink(const PlantedLink&) = delete;
    PlantedLink& operator=(const PlantedLink&) = delete;

    // Empty when the link stands and this system shows it to programs as a link (a symbolic link
    // or junction as one, a hard link as a file of two names); otherwise why not, for a skip.
    const std::string& failure() const { return m_failure; }

private:
    std::string m_failure;
    std::function<void()> m_remove;  // set where the folder's removal would not take the link
};

}  // namespace test_support
