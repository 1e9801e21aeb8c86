// The prefetch on its own: what it inflated is handed over only for the record it was read for, and
// a caller wakes the thread waiting for room in its queue whatever order it takes the entries in.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "test_support.h"
#include "zip/archive_reader.h"
#include "zip/entry_prefetch.h"
#include "zip/inflater.h"

namespace {

using test_support::fixtureArchive;
using test_support::u16;

std::unique_ptr<zip::CentralDirCursor> openFixtureReader(const std::string& fixture)
{
    const platform::FileHandle file = platform::openFileForReading(u16(fixtureArchive(fixture)).c_str());
    return file == platform::kNoFile ? nullptr : zip::openReader(file);
}

TEST(EntryPrefetch, DataIsHandedOverOnlyForTheRecordItWasReadFor)
{
    struct Case {
        const char* what;
        void (*change)(zip::CentralRecord&);
        bool handedOver;
    };
    const Case cases[] = {
        {"the same record", [](zip::CentralRecord&) {}, true},
        {"another CRC-32", [](zip::CentralRecord& record) { record.crc32 ^= 1; }, false},
        {"another compressed size", [](zip::CentralRecord& record) { ++record.compressedSize; }, false},
        {"another size", [](zip::CentralRecord& record) { --record.uncompressedSize; }, false},
        {"another local header", [](zip::CentralRecord& record) { ++record.localHeaderOffset; }, false},
    };
    // The update package's entry 2 is stored: plugins/core.dll, "new library".
    constexpr std::int32_t kLibrary = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto callerReader = openFixtureReader("update-package");
        auto prefetchReader = openFixtureReader("update-package");
        ASSERT_TRUE(callerReader && prefetchReader);
        zip::EntryPrefetcher prefetcher(std::move(prefetchReader));
        // Taking entries in order from the first: each one after it is the prefetch's next.
        for (std::int32_t index = 0; index < kLibrary; ++index) {
            ASSERT_TRUE(zip::positionAt(*callerReader, index));
            prefetcher.take(index, callerReader->current);
        }
        ASSERT_TRUE(zip::positionAt(*callerReader, kLibrary));
        zip::CentralRecord record = callerReader->current;
        c.change(record);
        const zip::InflatedData data = prefetcher.take(kLibrary, record);
        ASSERT_EQ(data.bytes != nullptr, c.handedOver);
        if (data.bytes) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.bytes.get()), data.size), "new library");
        }
    }
}

// What the prefetch handed over of an entry: the whole of it, its runs to the last, or nothing.
struct Taken {
    bool handedOver = false;
    std::uint32_t size = 0;
    std::uint32_t crc32 = 0;
};

Taken takeAll(zip::EntryPrefetcher& prefetcher, std::int32_t index, const zip::CentralRecord& record)
{
    Taken taken;
    for (zip::InflatedData run = prefetcher.take(index, record); run.bytes; run = prefetcher.takeMore(index)) {
        taken.size += run.size;
        taken.crc32 = zip::updateCrc32(taken.crc32, run.bytes.get(), run.size);
        if (run.last) {
            taken.handedOver = true;
            break;
        }
    }
    return taken;
}

// A caller slower than the thread: the queue fills up to its bound, the thread waits for room, and
// takes in index order, skips over entries and a jump over the whole queue (to the entry the thread
// waits to make room for) must each wake it. Every entry taken right after the one before it is
// handed over, whatever is handed over is the entry's data, and none of it hangs.
TEST(EntryPrefetch, ACallerSlowerThanTheThreadGetsItsEntriesAcrossAFullQueue)
{
    struct Case {
        const char* what;
        const char* fixture;
        std::vector<std::int32_t> (*order)(std::int32_t count);
        std::chrono::milliseconds writing;  // how long the caller takes for each entry
    };
    const auto inOrder = [](std::int32_t count) {
        std::vector<std::int32_t> order;
        for (std::int32_t index = 0; index < count; ++index) order.push_back(index);
        return order;
    };
    const auto everyOther = [](std::int32_t count) {
        std::vector<std::int32_t> order;
        for (std::int32_t index = 0; index < count; index += 2) order.push_back(index);
        return order;
    };
    using std::chrono::milliseconds;
    const Case cases[] = {
        {"small, empty, under half, largest and larger entries in order", "prefetch-queue-fillers", inOrder,
         milliseconds(5)},
        {"every other entry", "prefetch-queue-fillers", everyOther, milliseconds(5)},
        // Sixteen of them fill the queue: the thread waits for room for entry 17 when the caller jumps to it.
        {"a jump over the full queue", "large-entries",
         [](std::int32_t) { return std::vector<std::int32_t>{0, 17, 18, 19}; }, milliseconds(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto callerReader = openFixtureReader(c.fixture);
        auto prefetchReader = openFixtureReader(c.fixture);
        ASSERT_TRUE(callerReader && prefetchReader);
        zip::EntryPrefetcher prefetcher(std::move(prefetchReader));
        std::int32_t previous = -1;  // none taken yet: the first take starts the prefetch
        for (const std::int32_t index : c.order(callerReader->entryCount)) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(zip::positionAt(*callerReader, index));
            const zip::CentralRecord& record = callerReader->current;
            const Taken taken = takeAll(prefetcher, index, record);
            if (taken.handedOver) {
                ASSERT_EQ(taken.size, record.uncompressedSize);
                EXPECT_EQ(taken.crc32, record.crc32);
            } else {
                const bool followsTheLastTaken = previous >= 0 && index == previous + 1;
                EXPECT_TRUE(record.uncompressedSize == 0 || !followsTheLastTaken);
            }
            previous = index;
            std::this_thread::sleep_for(c.writing);  // meanwhile the thread gets ahead up to its bound
        }
    }
}

}  // namespace
