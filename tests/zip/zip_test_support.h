// Helpers of the ZIP layer's tests: archives opened for the length of a test, and disks that are
// slow or fail.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/files.h"
#include "test_support.h"
#include "zip/archive_context.h"
#include "zip/archive_reader.h"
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

// extractZipEntry, then the wait for the file's close: the entry's result with its close, and a
// file the test may read at once (on Windows a file still being closed is held unshared).
inline ZipResult extractAndClose(ZipArchiveHandle archive, std::int32_t index, const char16_t* target)
{
    const ZipResult result = extractZipEntry(archive, index, target);
    return result == ZipOk ? waitZipEntryClosed(archive, index) : result;
}

// Unix seconds of a FileTime.
inline std::int64_t unixSeconds(platform::FileTime time)
{
    return static_cast<std::int64_t>(time - platform::kUnixEpochFileTime) / 10000000;
}

// Every write through the file layer takes a few milliseconds longer, as on a slow disk, for as long
// as it lives: a thread that reads ahead gets there first.
class SlowDisk : public test_support::ReplacedFileCalls {
public:
    SlowDisk()
    {
        platform::fileIoCalls().write = [](platform::FileHandle file, const void* data, std::uint32_t length) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return platform::nativeWriteFile(file, data, length);
        };
    }
};

// Replaces the file layer's read or write, as a failing disk would behave.
class FaultyDisk : public test_support::ReplacedFileCalls {
public:
    // Extraction writes whole output buffers; this many go through before the disk is full.
    static constexpr std::uint64_t kBlocksBeforeFull = 3;

    // Lets writes through until the disk is full, halfway through the next output buffer.
    void fillUp()
    {
        s_written = 0;
        platform::fileIoCalls().write = [](platform::FileHandle file, const void* data, std::uint32_t length) {
            constexpr std::uint64_t capacity = (2 * kBlocksBeforeFull + 1) * zip::kOutputBufferSize / 2;
            if (s_written + length > capacity) return false;
            s_written += length;
            return platform::nativeWriteFile(file, data, length);
        };
    }

    // Room again: writes go through.
    void makeRoom() { platform::fileIoCalls().write = platform::nativeWriteFile; }

    // Reads longer than the reader's read-ahead get half of what they ask for: entry data comes
    // up short, while the records, read through the read-ahead, stay readable.
    void shortenBlockReads()
    {
        platform::fileIoCalls().read = [](platform::FileHandle file, void* buffer, std::uint32_t length,
                                          std::uint32_t* received) {
            const bool block = length > zip::ArchiveSource::kReadAheadSize;
            return platform::nativeReadFile(file, buffer, block ? length / 2 : length, received);
        };
    }

    // Reads longer than the reader's read-ahead, on any thread but the one that calls this, get a
    // byte changed, as from a file rewritten meanwhile or a flaky network share: the prefetch
    // thread reads entry data damaged that the caller then reads intact.
    void damageBlockReadsOfOtherThreads()
    {
        s_caller = std::this_thread::get_id();
        platform::fileIoCalls().read = [](platform::FileHandle file, void* buffer, std::uint32_t length,
                                          std::uint32_t* received) {
            const bool read = platform::nativeReadFile(file, buffer, length, received);
            if (read && length > zip::ArchiveSource::kReadAheadSize && std::this_thread::get_id() != s_caller) {
                static_cast<std::uint8_t*>(buffer)[*received / 2] ^= 0x5A;
            }
            return read;
        };
    }

private:
    static inline std::uint64_t s_written = 0;
    static inline std::thread::id s_caller;
};

// Every close through the file layer takes milliseconds, as an antivirus scan of each written file
// does on Windows: always 5 ms, or a varying 0 to 5 ms, so that files close in another order than
// they were handed over. Then the close it replaced closes the file (a FailingClose made before
// it still fails its file).
class SlowCloses : public test_support::ReplacedFileCalls {
public:
    enum class Delay { Even, Varying };

    explicit SlowCloses(Delay delay)
    {
        s_closes = 0;
        s_replaced = platform::fileIoCalls().close;
        platform::fileIoCalls().close = delay == Delay::Even ? [](platform::FileHandle file) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return s_replaced(file);
        } : [](platform::FileHandle file) {
            // A step of 7 modulo 6 visits every delay in turn, neighbours far apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(s_closes++ * 7 % 6));
            return s_replaced(file);
        };
    }

private:
    static inline std::atomic<unsigned> s_closes{0};
    static inline bool (*s_replaced)(platform::FileHandle file) = nullptr;
};

}  // namespace zip_test
