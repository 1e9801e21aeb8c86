// Unpacking while each close of a written file takes as long as an antivirus scan, through the file
// layer's replaceable close: the ZIP layer's closing threads against a close waited for before the
// next entry. Built for bench/run_close_bench.sh only; the shipped programs never delay a close.
//
// usage: close_bench pool|inline MILLISECONDS ARCHIVE FOLDER
//   pool    the install step's loop (unpackPackage): files close while the next ones are written
//   inline  each entry's close is waited for before the next entry is begun, as when every file
//           was closed on the writer's thread
// Exit codes: 0 every entry written, 1 some entry failed, 2 the archive could not be opened, 64 wrong
// usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "zip/unpack_package.h"

namespace {

std::chrono::milliseconds g_closeDelay{0};

bool slowClose(platform::FileHandle file)
{
    std::this_thread::sleep_for(g_closeDelay);
    return platform::nativeCloseFile(file);
}

// Every entry in index order, each one's close waited for before the next; true when all were written.
bool unpackInline(ZipArchiveHandle archive)
{
    ZipEntryInfo countInfo;
    if (getZipEntry(archive, -1, &countInfo) != ZipOk) return false;
    bool allWritten = true;
    for (std::int32_t index = 0; index < countInfo.index; ++index) {
        ZipEntryInfo info;
        ZipResult result = getZipEntry(archive, index, &info);
        if (result == ZipOk) result = extractZipEntry(archive, index, info.name);
        if (result == ZipOk) result = waitZipEntryClosed(archive, index);
        allWritten = allWritten && result == ZipOk;
    }
    return allWritten;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::u16string> arguments = platform::commandLineArguments(argc, argv);
    if (arguments.size() != 5 || (arguments[1] != u"pool" && arguments[1] != u"inline")) {
        std::fprintf(stderr, "usage: close_bench pool|inline MILLISECONDS ARCHIVE FOLDER\n");
        return 64;
    }
    g_closeDelay = std::chrono::milliseconds(std::atoi(argv[2]));
    platform::fileIoCalls().close = slowClose;
    const std::u16string& package = arguments[3];
    const std::u16string& folder = arguments[4];
    if (arguments[1] == u"pool") {
        bool allWritten = true;
        const UnpackOutcome outcome = unpackPackage(package, folder, [&](const UnpackedEntry& entry) {
            allWritten = allWritten && entry.result == ZipOk;
            return true;
        });
        if (outcome != UnpackOutcome::Completed) return 2;
        return allWritten ? 0 : 1;
    }
    const ZipArchiveHandle archive = openZipArchive(package.c_str(), nullptr);
    if (archive == nullptr || setExtractBaseDir(archive, folder.c_str()) != ZipOk) return 2;
    const bool allWritten = unpackInline(archive);
    return closeZipArchive(archive) == ZipOk && allWritten ? 0 : 1;
}
