// Test helper: holds a file open the way a running client does, until the test releases it.
//   file_holder hold FILE MARKER  opens FILE for reading (nobody may write it meanwhile)
//   file_holder run FILE MARKER   only waits: run from a copy of itself, it is a running executable
// It writes MARKER once it holds the file and ends when MARKER is deleted (or after a minute).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"

int main(int argc, char** argv)
{
    const std::vector<std::u16string> arguments = platform::commandLineArguments(argc, argv);
    if (arguments.size() != 4) return 64;
    platform::FileHandle held = platform::kNoFile;
    if (arguments[1] == u"hold") {
        held = platform::openFileForReading(arguments[2].c_str());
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
