// Command-line unpacker: unpacks a package archive into a folder with the installer's own routine,
// printing one line per entry. Exit codes: 0 all entries written, 1 some entry failed, 2 the
// archive could not be opened or the folder not used, 3 the folder's volume lacks the room the
// entries need (nothing written), 64 wrong usage.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "zip/unpack_package.h"

namespace {

constexpr int kExitEntryFailed = 1;
constexpr int kExitNoArchive = 2;
constexpr int kExitNoRoom = 3;
constexpr int kExitUsage = 64;

const char* describeResult(ZipResult result)
{
    switch (result) {
    case ZipOk: return "ok";
    case ZipErrFile: return "cannot create the file";
    case ZipErrWrite: return "write failed";
    case ZipErrCorrupt: return "damaged entry records";
    case ZipErrRead: return "extra field unreadable";
    case ZipErrPassword: return "encrypted";
    case ZipErrArgs: return "bad argument";
    case ZipErrHandleKind: return "bad handle";
    case ZipErrInflate: return "damaged data";
    }
    return "unknown result";
}

// The name as it may go to a terminal: control characters (C0, DEL and C1), which a name from a
// downloaded archive could use to move the cursor or rewrite the screen, become "\xNN".
std::string printableName(const std::u16string& name)
{
    std::u16string printable;
    for (const char16_t unit : name) {
        if (unit >= 0x20 && (unit < 0x7F || unit > 0x9F)) {
            printable += unit;
            continue;
        }
        static const char16_t kHexDigits[] = u"0123456789ABCDEF";
        printable += {u'\\', u'x', kHexDigits[unit >> 4], kHexDigits[unit & 0xF]};
    }
    return platform::encodeUtf8(printable);
}

// One entry's line, written whole: mingw-w64's printf puts out a character at a time.
void printEntry(const UnpackedEntry& entry)
{
    const std::string line = std::to_string(entry.index + 1) + "/" + std::to_string(entry.count) + " " +
                             (entry.described ? printableName(entry.name) : "(unreadable entry)") + ": " +
                             describeResult(entry.result) + (entry.retried ? " (second attempt)" : "") + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same "\n" line ends as elsewhere
    // The C runtime leaves stdout unbuffered on a character device (a console, or NUL and
    // /dev/null under Wine), so that every character would be a write of its own.
    std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
#endif
    const std::vector<std::u16string> arguments = platform::commandLineArguments(argc, argv);
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: unpack_package ARCHIVE FOLDER\n");
        return kExitUsage;
    }
    const std::u16string& archive = arguments[1];
    const std::u16string& folder = arguments[2];
    if (platform::fileAttributes(folder.c_str()) == platform::kNoAttributes &&
        !platform::createFolders(folder.c_str())) {
        std::fprintf(stderr, "unpack_package: cannot create %s\n", platform::encodeUtf8(folder).c_str());
        return kExitNoArchive;
    }
    bool allWritten = true;
    RoomShortage shortage{};
    const UnpackOutcome outcome = unpackPackage(
        archive, folder,
        [&](const UnpackedEntry& entry) {
            allWritten = allWritten && entry.result == ZipOk;
            printEntry(entry);
            return true;
        },
        &shortage);
    std::fflush(stdout);  // the entries' lines before any message on standard error
    if (outcome == UnpackOutcome::NotAnArchive) {
        std::fprintf(stderr, "unpack_package: %s is not a readable ZIP archive\n",
                     platform::encodeUtf8(archive).c_str());
        return kExitNoArchive;
    }
    if (outcome == UnpackOutcome::InstallFolderTooLong) {
        std::fprintf(stderr, "unpack_package: the folder path is too long\n");
        return kExitNoArchive;
    }
    if (outcome == UnpackOutcome::NotEnoughRoom) {
        std::fprintf(stderr, "unpack_package: not enough room: the entries need %s bytes, the volume has %s\n",
                     std::to_string(shortage.needed).c_str(), std::to_string(shortage.available).c_str());
        return kExitNoRoom;
    }
    return allWritten ? 0 : kExitEntryFailed;
}
