// The floor of unpacking on Windows: only what any unpacker must do for each entry of a package,
// with the data already in memory: create its folder where none is yet (CreateDirectoryW), create
// the file (CreateFileW), write it (WriteFile), set its times (SetFileTime) and close it
// (CloseHandle). It takes the package as a list of entries and their data, which
// make_floor_input.py makes with python's zipfile, reads both into memory first and prints how
// long that took, for run_windows_bench.sh to take off its wall time. A benchmark program of the
// Windows build only, so it calls the Windows API itself.
//
// usage: unpack_floor LIST DATA FOLDER
//   LIST   a line per entry, in the package's order: "D<TAB>PATH" for a folder, or
//          "F<TAB>SIZE<TAB>FILETIME<TAB>PATH" for a file (PATH in UTF-8 with "/" separators,
//          FILETIME in 100 ns since 1601 as SetFileTime takes it)
//   DATA   the files' contents one after another, in the list's order
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct Entry {
    bool folder = false;
    std::wstring path;  // below the target folder, with "\" separators
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    FILETIME time{};
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "unpack_floor: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(1);
}

std::wstring widePath(const std::string& utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    if (length <= 0 && !utf8.empty()) fail("a path is not UTF-8: " + utf8);
    wide.resize(static_cast<std::size_t>(length));
    for (wchar_t& unit : wide) {
        if (unit == L'/') unit = L'\\';
    }
    if (!wide.empty() && wide.back() == L'\\') wide.pop_back();
    return wide;
}

std::vector<Entry> readList(const char* file)
{
    std::ifstream list(file, std::ios::binary);
    if (!list) fail(std::string("cannot read ") + file);
    std::vector<Entry> entries;
    std::uint64_t offset = 0;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        Entry entry;
        entry.folder = kind == "D";
        if (!entry.folder) {
            std::uint64_t time = 0;
            fields >> entry.size >> time;
            fields.ignore(1);
            entry.time.dwLowDateTime = static_cast<DWORD>(time);
            entry.time.dwHighDateTime = static_cast<DWORD>(time >> 32);
            entry.offset = offset;
            offset += entry.size;
        }
        std::string path;
        std::getline(fields, path);
        if (!fields.eof() || path.empty()) fail("a malformed line in the list: " + line);
        entry.path = widePath(path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string readData(const char* file)
{
    std::ifstream data(file, std::ios::binary | std::ios::ate);
    if (!data) fail(std::string("cannot read ") + file);
    std::string bytes(static_cast<std::size_t>(data.tellg()), '\0');
    if (!data.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        fail(std::string("cannot read ") + file);
    }
    return bytes;
}

// Creates folder and those above it that are not known to exist yet.
void createFolders(const std::wstring& folder, std::unordered_set<std::wstring>& existing)
{
    if (folder.empty() || existing.count(folder) != 0) return;
    const std::size_t separator = folder.find_last_of(L'\\');
    if (separator != std::wstring::npos) createFolders(folder.substr(0, separator), existing);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        fail("cannot create a folder");
    }
    existing.insert(folder);
}

void writeFile(const std::wstring& path, const char* data, std::uint64_t size, const FILETIME& time)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot create a file");
    DWORD written = 0;
    if (size != 0 && (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written != size)) {
        fail("cannot write a file");
    }
    if (!SetFileTime(file, &time, &time, &time)) fail("cannot set a file's times");
    if (!CloseHandle(file)) fail("cannot close a file");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: unpack_floor LIST DATA FOLDER\n");
        return 64;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::vector<Entry> entries = readList(argv[1]);
    const std::string data = readData(argv[2]);
    const std::wstring target = widePath(argv[3]) + L'\\';
    const std::chrono::duration<double> loading = std::chrono::steady_clock::now() - started;

    std::unordered_set<std::wstring> existing;
    createFolders(target.substr(0, target.size() - 1), existing);
    for (const Entry& entry : entries) {
        const std::wstring path = target + entry.path;
        if (entry.folder) {
            createFolders(path, existing);
            continue;
        }
        if (entry.offset + entry.size > data.size()) fail("the data ends before the list");
        const std::size_t separator = path.find_last_of(L'\\');
        createFolders(path.substr(0, separator), existing);
        writeFile(path, data.data() + entry.offset, entry.size, entry.time);
    }
    std::printf("loaded in %.6f s\n", loading.count());
    return 0;
}
