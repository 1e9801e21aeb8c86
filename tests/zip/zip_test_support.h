// Helpers of the ZIP layer's tests: archives opened for the length of a test.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/files.h"
#include "test_support.h"
#include "zip/zip_archive.h"

namespace zip_test {

struct ArchiveCloser {
    void operator()(ZipArchive* archive) const { closeZipArchive(archive); }
};
using OpenArchive = std::unique_ptr<ZipArchive, ArchiveCloser>;

inline OpenArchive openArchive(const std::string& path, const char* password = nullptr)
{
    return OpenArchive(openZipArchive(test_support::u16(path).c_str(), password));
}

inline std::int32_t entryCount(ZipArchiveHandle archive)
{
    ZipEntryInfo info;
    return getZipEntry(archive, -1, &info) == ZipOk ? info.index : -1;
}

// The index of the entry whose cleaned name is name, or -1. Tools store entries in the order they
// find the files, which differs between file systems.
inline std::int32_t findEntry(ZipArchiveHandle archive, const std::u16string& name)
{
    for (std::int32_t index = 0; index < entryCount(archive); ++index) {
        ZipEntryInfo info;
        if (getZipEntry(archive, index, &info) == ZipOk && info.name == name) return index;
    }
    return -1;
}

// Unix seconds of a FileTime.
inline std::int64_t unixSeconds(platform::FileTime time)
{
    return static_cast<std::int64_t>(time - platform::kUnixEpochFileTime) / 10000000;
}

// Every write through the file layer takes a few milliseconds longer, as on a slow disk, for as long
// as it lives: a thread that reads ahead gets there first.
class SlowDisk {
public:
    SlowDisk() : m_saved(platform::fileIoCalls())
    {
        platform::fileIoCalls().write = [](platform::FileHandle file, const void* data, std::uint32_t length) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return platform::nativeWriteFile(file, data, length);
        };
    }
    ~SlowDisk() { platform::fileIoCalls() = m_saved; }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

private:
    platform::FileIoCalls m_saved;
};

}  // namespace zip_test
