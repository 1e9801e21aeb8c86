// The prefetch on its own: what it inflated is handed over only for the record it was read for.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "test_support.h"
#include "zip/archive_reader.h"
#include "zip/entry_prefetch.h"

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

}  // namespace
