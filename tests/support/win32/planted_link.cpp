// Links planted by the tests (see test_support.h), on Windows and under Wine. Windows makes symbolic
// links (for an administrator, or in developer mode) and junctions. Wine 8 makes neither: its
// CreateSymbolicLinkW does nothing and reports success, and it refuses FSCTL_SET_REPARSE_POINT. So
// under Wine a symbolic link is made by the Unix ln, which Wine starts for a Windows program. Wine
// shows such a link to a folder as a reparse point (to GetFileAttributesW, not through a handle),
// and one to a file not at all: as the file it names.
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "test_support.h"

namespace test_support {
namespace {

std::wstring wide(const std::string& text)
{
    const std::u16string converted = u16(text);
    return std::wstring(converted.begin(), converted.end());
}

// A full Windows path with backslashes, as reparse data and Wine's path conversion take it.
std::wstring windowsPath(const std::string& path)
{
    return wide(fs::absolute(path).make_preferred().string());
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(windowsPath(path).c_str()); }

bool isFolder(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool showsAsLink(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Waits until something stands at path, or nothing does (made elsewhere, by another process).
bool waitUntilPresent(const std::string& path, bool present)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((attributesOf(path) != INVALID_FILE_ATTRIBUTES) != present) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

template <typename Function>
Function wineFunction(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Under Wine, the Unix path of a Windows one; empty elsewhere.
std::string unixPath(const std::string& path)
{
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto toUnix = wineFunction<ToUnix>("wine_get_unix_file_name");
    char* converted = toUnix != nullptr ? toUnix(windowsPath(path).c_str()) : nullptr;
    if (converted == nullptr) return {};
    std::string unix(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return unix;
}

// Under Wine, starts a Unix program, as Wine does for a Windows program that asks; it is not
// waited for (Wine gives no handle to it). false elsewhere.
bool startUnixProgram(const char* program, const std::vector<std::string>& arguments)
{
    using ToDos = WCHAR*(CDECL*)(LPCSTR);
    const auto toDos = wineFunction<ToDos>("wine_get_dos_file_name");
    WCHAR* dosProgram = toDos != nullptr ? toDos(program) : nullptr;
    if (dosProgram == nullptr) return false;
    std::wstring commandLine = wide(program);
    for (const std::string& argument : arguments) commandLine += L" \"" + wide(argument) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const bool started =
        CreateProcessW(dosProgram, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    HeapFree(GetProcessHeap(), 0, dosProgram);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    return started;
}

// A junction: a folder, new or empty, with mount-point reparse data, which are the tag, the length
// of what follows, the offsets and lengths of the substitute and print names, and both names, each
// ending in a NUL (REPARSE_DATA_BUFFER of the driver kit). Opened sharing reading and writing, as
// a folder another program holds open can still be.
bool makeJunction(const std::string& target, const std::string& link)
{
    const std::wstring printName = windowsPath(target);
    const std::wstring substituteName = L"\\??\\" + printName;
    const auto substituteBytes = static_cast<std::uint16_t>(substituteName.size() * sizeof(wchar_t));
    const auto printBytes = static_cast<std::uint16_t>(printName.size() * sizeof(wchar_t));
    const std::uint16_t header[4] = {0, substituteBytes, static_cast<std::uint16_t>(substituteBytes + 2), printBytes};
    const auto dataLength = static_cast<std::uint16_t>(sizeof header + substituteBytes + 2 + printBytes + 2);
    std::vector<BYTE> buffer(8 + dataLength, 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    std::memcpy(buffer.data() + 4, &dataLength, 2);
    std::memcpy(buffer.data() + 8, header, sizeof header);
    std::memcpy(buffer.data() + 16, substituteName.data(), substituteBytes);
    std::memcpy(buffer.data() + 16 + substituteBytes + 2, printName.data(), printBytes);

    const std::wstring folder = windowsPath(link);
    const bool existed = isFolder(link);
    if (!existed && !CreateDirectoryW(folder.c_str(), nullptr)) return false;
    const HANDLE handle = CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    const bool made = handle != INVALID_HANDLE_VALUE &&
                      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!made && !existed) RemoveDirectoryW(folder.c_str());
    return made;
}

}  // namespace

PlantedLink::PlantedLink(LinkKind kind, const std::string& target, const std::string& link)
{
    if (kind == LinkKind::HardLink) {
        std::error_code error;
        fs::create_hard_link(target, link, error);
        if (error) m_failure = "cannot make the hard link: " + error.message();
        return;
    }
    if (kind == LinkKind::Junction) {
        if (!makeJunction(target, link)) m_failure = "this system makes no junction (Wine 8 refuses FSCTL_SET_REPARSE_POINT)";
        return;
    }
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (kind == LinkKind::FolderSymbolicLink ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    // A folder at link is replaced only through the Unix calls, under Wine.
    const bool replacesFolder = kind == LinkKind::FolderSymbolicLink && isFolder(link);
    const bool made = !replacesFolder &&
                      CreateSymbolicLinkW(windowsPath(link).c_str(), windowsPath(target).c_str(), flags) &&
                      attributesOf(link) != INVALID_FILE_ATTRIBUTES;
    if (!made) {
        // Wine's call made nothing: the Unix link instead, which rm removes (Wine's removal would
        // take what it names).
        const std::string unixLink = unixPath(link);
        const std::string unixTarget = unixPath(target);
        if (unixLink.empty() || unixTarget.empty() ||
            (replacesFolder && !(startUnixProgram("/bin/rmdir", {unixLink}) && waitUntilPresent(link, false))) ||
            !startUnixProgram("/bin/ln", {"-s", unixTarget, unixLink}) || !waitUntilPresent(link, true)) {
            m_failure = "cannot make the symbolic link (this user may not)";
            return;
        }
        m_remove = [unixLink, link] {
            if (startUnixProgram("/bin/rm", {"-f", unixLink})) waitUntilPresent(link, false);
        };
    }
    if (!showsAsLink(link)) m_failure = "the system shows this link to programs as what it names (Wine: a Unix link to a file)";
}

}  // namespace test_support
