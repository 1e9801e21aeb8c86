// Shared helpers of the test suites (see test_support.h).
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"

namespace test_support {

TempFolder::TempFolder()
{
    std::random_device random;
    for (;;) {
        m_path = fs::temp_directory_path() / ("quenvik-test-" + std::to_string(random()));
        if (fs::create_directory(m_path)) break;
    }
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Read-only files are removable on POSIX, but not on Windows.
    for (const auto& entry : fs::recursive_directory_iterator(m_path, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(m_path, ignored);
}

std::u16string u16(const std::string& utf8)
{
    std::u16string wide(utf8.size() + 1, u'\0');
    platform::decodeUtf8(utf8.c_str(), wide.data(), wide.size());
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string hexToBytes(const std::string& hex)
{
    std::string bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    return bytes;
}

std::string fixtureArchive(const std::string& fixture)
{
    return QUENVIK_FIXTURE_ARCHIVES "/" + fixture + ".zip";
}

std::string unzipReference(const std::string& fixture)
{
    return QUENVIK_FIXTURE_ARCHIVES "/" + fixture + ".unzip";
}

std::string signingFixture(const std::string& name) { return QUENVIK_SIGNING_FIXTURES "/" + name; }

std::string tlsFixture(const std::string& name) { return QUENVIK_TLS_FIXTURES "/" + name; }

std::string testSignerFingerprint() { return readFileBytes(signingFixture("signer.sha256")).substr(0, 64); }

std::time_t modificationTime(const std::string& path)
{
    const auto written = fs::last_write_time(path);
    // The file clock has its own epoch; round, since moving between clocks is not exact.
    const auto system = std::chrono::round<std::chrono::seconds>(
        written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    return std::chrono::system_clock::to_time_t(system);
}

std::map<std::string, TreeFile> listTree(const std::string& root)
{
    std::map<std::string, TreeFile> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        TreeFile file;
        file.folder = entry.is_directory();
        if (!file.folder) {
            file.content = readFileBytes(entry.path().string());
            file.writable = (entry.status().permissions() & fs::perms::owner_write) != fs::perms::none;
            file.modified = modificationTime(entry.path().string());
        }
        tree[fs::relative(entry.path(), root).generic_string()] = file;
    }
    return tree;
}

bool waitForFile(const std::string& path, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fs::exists(path);
}

FileHolder::FileHolder(Mode mode, const std::string& target) : m_marker(target + ".held")
{
    std::string program = QUENVIK_FILE_HOLDER;
    if (mode == Mode::RunAs) {
        fs::copy_file(program, target, fs::copy_options::overwrite_existing);
        program = target;
    }
    const std::u16string action = mode == Mode::RunAs ? u"run" : u"hold";
    if (!platform::startProgram(u16(program), {action, u16(target), u16(m_marker)})) return;
    // The helper writes the marker once it holds the file.
    m_ready = waitForFile(m_marker);
}

FileHolder::~FileHolder() { release(); }

void FileHolder::release()
{
    // The helper ends once its marker is gone.
    std::error_code ignored;
    fs::remove(m_marker, ignored);
    m_ready = false;
}

namespace {

// FailingClose's prefix, and the file written with it until its close.
std::string g_failingPrefix;
std::atomic<platform::FileHandle> g_failingFile{platform::kNoFile};

// The room ReplacedVolumeRoom shows.
platform::VolumeRoom g_replacedRoom{};

}  // namespace

ReplacedVolumeRoom::ReplacedVolumeRoom(std::uint64_t available, std::uint32_t allocationUnit)
    : m_saved(platform::volumeRoomCall())
{
    g_replacedRoom = platform::VolumeRoom{available, allocationUnit};
    platform::volumeRoomCall() = [](const char16_t*, platform::VolumeRoom* room) {
        *room = g_replacedRoom;
        return g_replacedRoom.allocationUnit != 0;
    };
}

FailingClose::FailingClose(const std::string& prefix)
{
    g_failingPrefix = prefix;
    g_failingFile = platform::kNoFile;
    platform::fileIoCalls().write = [](platform::FileHandle file, const void* data, std::uint32_t length) {
        if (length >= g_failingPrefix.size() && std::memcmp(data, g_failingPrefix.data(), g_failingPrefix.size()) == 0) {
            g_failingFile = file;
        }
        return platform::nativeWriteFile(file, data, length);
    };
    platform::fileIoCalls().close = [](platform::FileHandle file) {
        const bool closed = platform::nativeCloseFile(file);
        platform::FileHandle failing = file;
        return closed && !g_failingFile.compare_exchange_strong(failing, platform::kNoFile);
    };
}

}  // namespace test_support
