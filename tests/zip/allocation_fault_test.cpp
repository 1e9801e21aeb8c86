// The ZIP layer when memory or threads run out, with the test program's own allocator
// (allocation_faults.h): no exception leaves the layer, no file stays open, an entry written after
// a failure is complete; and the memory the prefetch holds for a slow caller.
#include <gtest/gtest.h>

#include <climits>

#include "allocation_faults.h"
#include "platform/files.h"
#include "test_support.h"
#include "zip_test_support.h"

namespace {

using allocation_faults::Fault;
using allocation_faults::Where;
using test_support::fixtureArchive;
using test_support::readFileBytes;
using test_support::TempFolder;
using test_support::u16;
using zip_test::entryCount;
using zip_test::openArchive;

// Fails the chosen allocations for as long as it lives.
class FailingAllocations {
public:
    FailingAllocations(Where where, int first, int count, Fault fault)
    {
        allocation_faults::failAllocations(where, first, count, fault);
    }
    ~FailingAllocations() { allocation_faults::stopFailing(); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

struct Extracted {
    std::vector<ZipResult> results;
    std::map<std::string, std::string> contents;  // of the files written, by name
};

// Extracts every entry in index order below folder.
Extracted extractInOrder(const std::string& fixture, const std::string& folder)
{
    Extracted extracted;
    const auto archive = openArchive(fixtureArchive(fixture));
    if (!archive) return extracted;
    setExtractBaseDir(archive.get(), u16(folder).c_str());
    for (std::int32_t index = 0; index < entryCount(archive.get()); ++index) {
        ZipEntryInfo info;
        ZipResult result = getZipEntry(archive.get(), index, &info);
        if (result == ZipOk) result = zip_test::extractAndClose(archive.get(), index, info.name);
        extracted.results.push_back(result);
    }
    for (const auto& [name, file] : test_support::listTree(folder)) extracted.contents[name] = file.content;
    return extracted;
}

// The prefetch thread's throwing allocations (its queue, its input buffer, the list of local
// headers), failing one at a time and from one on: the entries end as they do without faults.
TEST(AllocationFaults, OnThePrefetchThreadEntriesEndAsWithout)
{
    TempFolder folder;
    // Entries small and large, damaged ones among them.
    const std::string fixture = "mixed-sizes";
    int threadAllocations = 0;
    Extracted expected;
    {
        const FailingAllocations counting(Where::OtherThreads, INT_MAX, 0, Fault::OutOfMemory);
        expected = extractInOrder(fixture, folder.file("expected"));
        threadAllocations = allocation_faults::countedAllocations();
    }
    ASSERT_EQ(expected.results.size(), 21u);
    ASSERT_GT(threadAllocations, 0);
    for (const int count : {1, INT_MAX}) {
        for (int first = 0; first <= threadAllocations; ++first) {
            SCOPED_TRACE(::testing::Message() << "failing from allocation " << first << (count == 1 ? ", once" : " on"));
            const std::string out = folder.file("out-" + std::to_string(count) + "-" + std::to_string(first));
            Extracted extracted;
            {
                const FailingAllocations failing(Where::OtherThreads, first, count, Fault::OutOfMemory);
                extracted = extractInOrder(fixture, out);
            }
            EXPECT_EQ(extracted.results, expected.results);
            EXPECT_TRUE(extracted.contents == expected.contents);
        }
    }
}

// The caller's throwing allocations in its first extraction, which starts the prefetch thread,
// failing one at a time as memory or threads run out: the call ends in a result; a file it created
// is complete, so the prefetch that could not start was left to the streaming path; and no file
// stays open, so the entry can be extracted again.
TEST(AllocationFaults, InTheFirstExtractionTheCallEndsInAResult)
{
    for (const Fault fault : {Fault::OutOfMemory, Fault::NoThread}) {
        for (int failing = 0;; ++failing) {
            SCOPED_TRACE(::testing::Message() << (fault == Fault::NoThread ? "no thread" : "no memory")
                                              << " at allocation " << failing);
            TempFolder folder;
            const auto archive = openArchive(fixtureArchive("update-package"));
            ASSERT_TRUE(archive);
            ASSERT_EQ(setExtractBaseDir(archive.get(), u16(folder.file("out")).c_str()), ZipOk);
            ZipEntryInfo info;
            ASSERT_EQ(getZipEntry(archive.get(), 0, &info), ZipOk);
            ZipResult result = ZipOk;
            bool injected = false;
            {
                const FailingAllocations failingOne(Where::ThisThread, failing, 1, fault);
                result = zip_test::extractAndClose(archive.get(), 0, info.name);
                injected = allocation_faults::anyFailed();
            }
            const std::string written = folder.file("out/QuenvikClient.exe");
            if (test_support::fs::exists(written)) {
                EXPECT_EQ(result, ZipOk) << std::hex << result;
                EXPECT_EQ(readFileBytes(written), "new client");
            } else {
                EXPECT_EQ(result, ZipErrWrite) << std::hex << result;
            }
            EXPECT_EQ(zip_test::extractAndClose(archive.get(), 0, info.name), ZipOk) << "the file is not held open";
            EXPECT_EQ(readFileBytes(written), "new client");
            if (!injected) break;
        }
    }
}

// Setting another base folder after extractions into the first, failing at each of its throwing
// allocations: a call that fails leaves the base folder unset, so that a relative target fails
// rather than going into the folder set before.
TEST(AllocationFaults, ABaseFolderNotSetLeavesNoneSet)
{
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(::testing::Message() << "no memory at allocation " << failing);
        TempFolder folder;
        const auto archive = openArchive(fixtureArchive("update-package"));
        ASSERT_TRUE(archive);
        ASSERT_EQ(setExtractBaseDir(archive.get(), u16(folder.file("first")).c_str()), ZipOk);
        ZipEntryInfo info;
        ASSERT_EQ(getZipEntry(archive.get(), 0, &info), ZipOk);
        ASSERT_EQ(zip_test::extractAndClose(archive.get(), 0, info.name), ZipOk);
        test_support::fs::remove(folder.file("first/QuenvikClient.exe"));
        const std::u16string second = u16(folder.file("second-base-folder"));
        ZipResult set = ZipOk;
        bool injected = false;
        {
            const FailingAllocations failingOne(Where::ThisThread, failing, 1, Fault::OutOfMemory);
            set = setExtractBaseDir(archive.get(), second.c_str());
            injected = allocation_faults::anyFailed();
        }
        const ZipResult extracted = zip_test::extractAndClose(archive.get(), 0, info.name);
        EXPECT_FALSE(test_support::fs::exists(folder.file("first/QuenvikClient.exe")));
        if (set == ZipOk) {
            EXPECT_EQ(extracted, ZipOk) << std::hex << extracted;
            EXPECT_EQ(readFileBytes(folder.file("second-base-folder/QuenvikClient.exe")), "new client");
        } else {
            EXPECT_EQ(set, ZipErrFile) << std::hex << set;
            EXPECT_EQ(extracted, ZipErrFile) << std::hex << extracted;
        }
        if (!injected) break;
    }
}

// The prefetch fills up to its bound while each entry is written to a slow disk. Fixtures: six
// entries a little below the largest inflated ahead whole; the same, each one's compressed data
// larger than the one before, so that the thread's input buffer grows for each; larger entries,
// inflated in runs.
TEST(PrefetchMemory, StaysWithinItsBoundForASlowCaller)
{
    for (const char* fixture : {"large-entries", "growing-large-entries", "entries-in-runs"}) {
        SCOPED_TRACE(fixture);
        TempFolder folder;
        const zip_test::SlowDisk disk;
        const auto archive = openArchive(fixtureArchive(fixture));
        ASSERT_TRUE(archive);
        setExtractBaseDir(archive.get(), u16(folder.file("out")).c_str());
        allocation_faults::resetPeak();
        const std::size_t before = allocation_faults::bytesInUse();
        for (std::int32_t index = 0; index < entryCount(archive.get()); ++index) {
            ZipEntryInfo info;
            ASSERT_EQ(getZipEntry(archive.get(), index, &info), ZipOk);
            ASSERT_EQ(extractZipEntry(archive.get(), index, info.name), ZipOk);
        }
        // zip_archive.h: 4.5 MiB for the prefetch, beside the reader's and the output's buffers.
        constexpr std::size_t kPrefetchBound = 9u << 19;
        constexpr std::size_t kBuffers = 512u << 10;
        EXPECT_LE(allocation_faults::peakBytesInUse() - before, kPrefetchBound + kBuffers);
    }
}

}  // namespace
