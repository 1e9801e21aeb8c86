// Test helper: holds a file open the way a running client does, until the test releases it.
//   file_holder hold FILE MARKER  opens FILE as a running program holds its libraries: others may
//                                 read and rename it, nobody may write it
//   file_holder run FILE MARKER   only waits: run from a copy of itself, it is a running executable
// It writes MARKER once it holds the file and ends when MARKER is deleted (or after a minute).
#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/files.h"
#include "platform/process.h"

namespace {

// Windows: the loader's share modes for an image; the file layer's own reader would also forbid
// renaming. POSIX: the layer's reader lock forbids writing through the layer, nothing else.
platform::FileHandle holdLikeALoadedLibrary(const std::u16string& path)
{
#ifdef _WIN32
    const HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return held == INVALID_HANDLE_VALUE ? platform::kNoFile : reinterpret_cast<platform::FileHandle>(held);
#else
    return platform::openFileForReading(path.c_str());
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::u16string> arguments = platform::commandLineArguments(argc, argv);
    if (arguments.size() != 4) return 64;
    platform::FileHandle held = platform::kNoFile;
    if (arguments[1] == u"hold") {
        held = holdLikeALoadedLibrary(arguments[2]);
        if (held == platform::kNoFile) return 1;
    }
    const char16_t* marker = arguments[3].c_str();
    const platform::FileHandle markerFile = platform::createOutputFile(marker, 0);
    if (markerFile == platform::kNoFile) return 1;
    platform::closeFile(markerFile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (platform::fileAttributes(marker) != platform::kNoAttributes &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::closeFile(held);
    return 0;
}
