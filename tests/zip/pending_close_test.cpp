// Files closed while the next entries are written: whatever a close takes and in whatever order the
// closes end, unpacking leaves the same entry results, files, attributes and times as with quick
// closes; a failed close fails its entry; no file stays open once unpacking or the archive is done.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"
#include "zip/unpack_package.h"
#include "zip_test_support.h"

namespace {

using test_support::fixtureArchive;
using test_support::TempFolder;
using test_support::u16;
using zip_test::SlowCloses;

struct Case {
    const char* what;
    const char* fixture;
    const char* heldOpen;  // a file of the install folder that another program holds open, or null
    bool asideCopy;        // and an older "_old" copy of it beside it
    bool fullDisk;         // the disk fills up after three output buffers
    // A file that shows the case was handled, with its content, or null.
    const char* shownFile;
    const char* shownContent;
};

enum class Closes { Quick, Even, Varying };

// What unpacking left: each entry as it was told, and the install folder's tree.
struct Unpacked {
    UnpackOutcome outcome;
    std::vector<std::string> entries;
    std::map<std::string, test_support::TreeFile> tree;
};

std::string describe(const UnpackedEntry& entry)
{
    std::ostringstream text;
    text << entry.index << "/" << entry.count << " " << platform::encodeUtf8(entry.name) << " described "
         << entry.described << " retried " << entry.retried << " kept in use " << entry.keptInUse << " result 0x"
         << std::hex << entry.result;
    return text.str();
}

Unpacked unpackWith(const Case& c, Closes closes)
{
    TempFolder folder;
    const std::string install = folder.file("install");
    test_support::fs::create_directory(install);
    std::optional<test_support::FileHolder> holder;
    if (c.heldOpen != nullptr) {
        const std::string held = install + "/" + c.heldOpen;
        test_support::writeFileBytes(held, "old file");
        if (c.asideCopy) test_support::writeFileBytes(held + "_old", "older file");
        holder.emplace(test_support::FileHolder::Mode::HoldOpen, held);
        EXPECT_TRUE(holder->ready());
    }
    // Both restore the file layer's calls after unpacking, in the reverse order of their making.
    std::optional<zip_test::FaultyDisk> disk;
    if (c.fullDisk) disk.emplace().fillUp();
    std::optional<SlowCloses> slowCloses;
    if (closes != Closes::Quick) slowCloses.emplace(closes == Closes::Even ? SlowCloses::Delay::Even : SlowCloses::Delay::Varying);

    Unpacked unpacked;
    unpacked.outcome = unpackPackage(u16(fixtureArchive(c.fixture)), u16(install), [&](const UnpackedEntry& entry) {
        unpacked.entries.push_back(describe(entry));
        return true;
    });
    // Every file written is closed by the time unpacking returns: none is in use but the one held,
    // moved aside.
    const std::string heldAside = c.heldOpen != nullptr ? std::string(c.heldOpen) + "_old" : "";
    for (const auto& [name, file] : test_support::listTree(install)) {
        if (file.folder || name == heldAside) continue;
        EXPECT_FALSE(platform::isFileInUse(u16(install + "/" + name).c_str())) << name;
    }
    holder.reset();
    unpacked.tree = test_support::listTree(install);
    return unpacked;
}

TEST(PendingCloses, UnpackingEndsAsWithQuickCloses)
{
    const Case cases[] = {
        {"duplicate names: the later entry wins", "duplicate-names", nullptr, false, false, "readme.txt",
         "second readme, read-only"},
        {"duplicate names, the first file in the way held open: the aside copy that an entry wrote is replaced",
         "duplicate-names", "readme.txt", false, false, "readme.txt_old", "old file"},
        {"a file held open by another program is moved aside", "update-package", "QuenvikClient.exe", false, false,
         "QuenvikClient.exe", "new client"},
        {"an older _old copy in the way is replaced", "update-package", "readme.txt", true, false, "readme.txt_old",
         "old file"},
        {"a full disk", "mixed-sizes", nullptr, false, true, "small.txt", nullptr},
        {"damaged entries", "mixed-sizes", nullptr, false, false, "after.txt", "after"},
        {"an entry whose records are damaged", "five-entries-third-broken", nullptr, false, false, "file4.txt",
         "entry 4"},
    };
    // Files whose times the unpacking did not stamp (a failed entry's, one written by the test)
    // carry the time of their run.
    const std::time_t testStart = std::time(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Unpacked quick = unpackWith(c, Closes::Quick);
        ASSERT_EQ(quick.tree.count(c.shownFile), 1u);
        if (c.shownContent != nullptr) {
            EXPECT_EQ(quick.tree.at(c.shownFile).content, c.shownContent);
        }
        for (const Closes closes : {Closes::Even, Closes::Varying}) {
            SCOPED_TRACE(closes == Closes::Even ? "every close 5 ms" : "closes of 0 to 5 ms, ending out of order");
            const Unpacked slow = unpackWith(c, closes);
            EXPECT_EQ(slow.outcome, quick.outcome);
            EXPECT_EQ(slow.entries, quick.entries);
            ASSERT_EQ(slow.tree.size(), quick.tree.size());
            for (const auto& [name, file] : quick.tree) {
                SCOPED_TRACE(name);
                const auto found = slow.tree.find(name);
                ASSERT_NE(found, slow.tree.end());
                EXPECT_EQ(found->second.folder, file.folder);
                EXPECT_TRUE(found->second.content == file.content);
                EXPECT_EQ(found->second.writable, file.writable);
                if (file.modified < testStart) {
                    EXPECT_EQ(found->second.modified, file.modified);
                } else {
                    EXPECT_GE(found->second.modified, testStart);
                }
            }
        }
    }
}

// The update package opened and its four entries extracted into folder, their closes left to
// the archive; null when it cannot be opened.
ZipArchiveHandle extractUpdatePackage(const std::string& folder)
{
    const ZipArchiveHandle archive = openZipArchive(u16(fixtureArchive("update-package")).c_str(), nullptr);
    if (archive == nullptr) return nullptr;
    EXPECT_EQ(setExtractBaseDir(archive, u16(folder).c_str()), ZipOk);
    for (std::int32_t index = 0; index < 4; ++index) {
        ZipEntryInfo info;
        EXPECT_EQ(getZipEntry(archive, index, &info), ZipOk);
        EXPECT_EQ(extractZipEntry(archive, index, info.name), ZipOk) << index;
    }
    return archive;
}

// The update package's last entry, readme.txt ("new readme"), is the file whose close fails.
TEST(PendingCloses, AFailedCloseFailsItsEntry)
{
    TempFolder folder;
    const test_support::FailingClose failing("new readme");
    std::vector<ZipResult> told;
    EXPECT_EQ(unpackPackage(u16(fixtureArchive("update-package")), u16(folder.file("unpacked")),
                            [&](const UnpackedEntry& entry) {
                                told.push_back(entry.result);
                                return true;
                            }),
              UnpackOutcome::Completed);
    EXPECT_EQ(told, (std::vector<ZipResult>{ZipOk, ZipOk, ZipOk, ZipErrWrite}));

    // Through the layer's calls: the extraction succeeds, its close is told when asked for, in any
    // order, and by the archive's close.
    const ZipArchiveHandle archive = extractUpdatePackage(folder.file("extracted"));
    ASSERT_NE(archive, nullptr);
    for (std::int32_t index = 3; index >= 0; --index) {
        EXPECT_EQ(waitZipEntryClosed(archive, index), index == 3 ? ZipErrWrite : ZipOk) << index;
    }
    EXPECT_EQ(waitZipEntryClosed(archive, 4), ZipErrArgs);
    EXPECT_EQ(waitZipEntryClosed(nullptr, 0), ZipErrArgs);
    EXPECT_EQ(closeZipArchive(archive), ZipErrWrite);
}

// A failing close still pending when the archive is closed: the archive's close waits for it and
// tells it.
TEST(PendingCloses, ClosingTheArchiveTellsAFailedClosePendingThen)
{
    TempFolder folder;
    const test_support::FailingClose failing("new readme");
    const SlowCloses slowCloses(SlowCloses::Delay::Even);
    const ZipArchiveHandle archive = extractUpdatePackage(folder.file("out"));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(closeZipArchive(archive), ZipErrWrite);
}

// Closes that end only once the archive is closed: it waits for them, so no file stays open after it.
TEST(PendingCloses, ClosingTheArchiveWaitsForEveryClose)
{
    TempFolder folder;
    const SlowCloses slowCloses(SlowCloses::Delay::Even);
    const ZipArchiveHandle archive = openZipArchive(u16(fixtureArchive("twenty-files")).c_str(), nullptr);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(setExtractBaseDir(archive, u16(folder.file("out")).c_str()), ZipOk);
    std::vector<std::u16string> written;
    for (std::int32_t index = 0; index < zip_test::entryCount(archive); ++index) {
        ZipEntryInfo info;
        ASSERT_EQ(getZipEntry(archive, index, &info), ZipOk);
        ASSERT_EQ(extractZipEntry(archive, index, info.name), ZipOk);
        written.push_back(u16(folder.file("out/")) + info.name);
    }
    EXPECT_EQ(closeZipArchive(archive), ZipOk);
    for (const std::u16string& path : written) EXPECT_FALSE(platform::isFileInUse(path.c_str())) << platform::encodeUtf8(path);
}

}  // namespace
