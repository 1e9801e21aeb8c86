// Opening archives made by real tools: the end record behind comments and stubs, empty archives,
// files that are no archives, and the handle checks of every operation.
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "zip/archive_context.h"
#include "zip_test_support.h"

namespace {

using test_support::fixtureArchive;
using test_support::readFileBytes;
using test_support::TempFolder;
using test_support::u16;
using zip_test::entryCount;
using zip_test::openArchive;

TEST(OpenArchive, FindsTheEndRecordBehindStubsAndComments)
{
    struct Case {
        const char* fixture;
        std::int32_t entries;
    };
    const Case cases[] = {
        {"stub", 4},                    // 3000 foreign bytes in front, offsets as packed
        {"stub-adjusted", 4},           // the same with offsets that include the stub
        {"comment-60000", 11},          // the end record lies in a later search window
        {"comment-with-signature", 0},  // the comment's own end record, the last one, counts
        {"empty", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempFolder folder;
        const auto archive = openArchive(fixtureArchive(c.fixture));
        ASSERT_TRUE(archive);
        EXPECT_EQ(entryCount(archive.get()), c.entries);
        ZipEntryInfo info;
        EXPECT_EQ(getZipEntry(archive.get(), c.entries, &info), ZipErrArgs) << "one past the last";
        if (c.entries == 4) {
            ASSERT_EQ(setExtractBaseDir(archive.get(), u16(folder.file("out")).c_str()), ZipOk);
            ASSERT_EQ(getZipEntry(archive.get(), 3, &info), ZipOk);
            EXPECT_EQ(zip_test::extractAndClose(archive.get(), 3, info.name), ZipOk);
            EXPECT_EQ(readFileBytes(folder.file("out/readme.txt")), "new readme");
        }
    }
}

TEST(OpenArchive, RefusesWhatIsNoReadableArchive)
{
    TempFolder folder;
    test_support::writeFileBytes(folder.file("text.zip"), std::string(70000, 'x'));
    EXPECT_FALSE(openArchive(folder.file("text.zip"))) << "no end record in the last 65535 bytes";
    EXPECT_FALSE(openArchive(folder.file("missing.zip")));
    EXPECT_FALSE(openArchive(folder.path().string())) << "a folder";
    EXPECT_EQ(openZipArchive(nullptr, nullptr), nullptr);
}

TEST(OpenArchive, ReadsTheArchiveWhileOthersReadItToo)
{
    const auto first = openArchive(fixtureArchive("update-package"));
    const auto second = openArchive(fixtureArchive("update-package"));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST(ArchiveHandle, EveryOperationChecksItsHandle)
{
    ZipEntryInfo info;
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(getZipEntry(nullptr, 0, &info), ZipErrArgs);
    EXPECT_EQ(info.index, 0) << "cleared even when refused";
    EXPECT_EQ(info.name[0], u'\0');
    EXPECT_EQ(info.uncompressedSize, 0u);
    EXPECT_EQ(setExtractBaseDir(nullptr, u"x"), ZipErrArgs);
    EXPECT_EQ(extractZipEntry(nullptr, 0, u"x"), ZipErrArgs);
    EXPECT_EQ(closeZipArchive(nullptr), ZipErrArgs);

    ZipArchive foreign;
    foreign.kind = 2;
    EXPECT_EQ(getZipEntry(&foreign, -1, &info), ZipErrHandleKind);
    EXPECT_EQ(setExtractBaseDir(&foreign, u"x"), ZipErrHandleKind);
    EXPECT_EQ(extractZipEntry(&foreign, 0, u"x"), ZipErrHandleKind);
    EXPECT_EQ(closeZipArchive(&foreign), ZipErrHandleKind);

    const auto archive = openArchive(fixtureArchive("update-package"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(getZipEntry(archive.get(), 0, nullptr), ZipErrArgs);
    EXPECT_EQ(getZipEntry(archive.get(), -2, &info), ZipErrArgs);
    EXPECT_EQ(extractZipEntry(archive.get(), -1, u"x"), ZipErrArgs);
    EXPECT_EQ(extractZipEntry(archive.get(), 4, u"x"), ZipErrArgs);
    EXPECT_EQ(extractZipEntry(archive.get(), 0, nullptr), ZipErrArgs);
    EXPECT_EQ(setExtractBaseDir(archive.get(), nullptr), ZipErrArgs);
}

}  // namespace
