// Entry descriptions: safe names, attributes from DOS and Unix hosts, DOS and "UT" times, the
// entry count and the cache.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "zip/entry_paths.h"
#include "zip_test_support.h"

namespace {

using test_support::fixtureArchive;
using test_support::TempFolder;
using zip_test::entryCount;
using zip_test::openArchive;
using zip_test::unixSeconds;

// The fixtures' DOS date-time 2020-05-17 08:30:42 in the tests' zone, three hours east of UTC.
constexpr std::int64_t kFixtureDosTime = 1589693442;

// Describes every entry of a fixture archive.
std::vector<ZipEntryInfo> describeAll(const std::string& fixture)
{
    const auto archive = openArchive(fixtureArchive(fixture));
    std::vector<ZipEntryInfo> entries;
    if (!archive) return entries;
    for (std::int32_t index = 0; index < entryCount(archive.get()); ++index) {
        ZipEntryInfo info;
        EXPECT_EQ(getZipEntry(archive.get(), index, &info), ZipOk) << fixture << " entry " << index;
        entries.push_back(info);
    }
    return entries;
}

TEST(EntryName, SanitisingKeepsNamesBelowTheBaseFolder)
{
    struct Case {
        std::u16string stored;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"docs/readme.txt", u"docs/readme.txt"},
        {u"C:\\temp\\..\\evil.txt", u"evil.txt"},
        {u"\\\\server\\share\\unc.txt", u"server\\share\\unc.txt"},
        {u"a/../../b.txt", u"b.txt"},
        {u"../x", u"x"},
        {u"..\\..\\..\\x", u"x"},
        {u"/etc/passwd", u"etc/passwd"},
        {u"x:", u""},
        {u"?:/a", u"a"},
        {u"a\\../b/..\\c/../d", u"d"},
        {u"C:..\\C:\\x", u"x"},
        {u"...\\x", u"...\\x"},
        {u"a..\\b", u"a..\\b"},
        {u"..", u""},
        {u"a/..", u""},
        {u"x\\..\\..", u""},
        {u"a/b/../..", u""},
        {u"a/..b", u"a/..b"},
    };
    for (const Case& c : cases) {
        char16_t name[kZipMaxPath] = {};
        std::copy(c.stored.begin(), c.stored.end(), name);
        zip::sanitizeEntryName(name);
        EXPECT_EQ(std::u16string(name), c.expected) << test_support::fs::path(c.stored).string();
    }
}

TEST(EntryName, ArchiveNamesAreDecodedAsUtf8AndSanitised)
{
    const std::vector<ZipEntryInfo> entries = describeAll("names");
    const std::u16string expected[] = {u"evil.txt", u"server\\share\\unc.txt", u"b.txt", u"x.txt",
                                       u"docs/readme.txt", u"客户端/说明.txt"};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t k = 0; k < entries.size(); ++k) EXPECT_EQ(std::u16string(entries[k].name), expected[k]);

    // Stored in GBK without the UTF-8 flag: still decoded as UTF-8, where CB B5 happens to be valid.
    const std::vector<ZipEntryInfo> legacy = describeAll("gbk-name");
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(std::u16string(legacy[0].name), u"\u02F5\uFFFD\uFFFD.txt");
}

TEST(EntryName, NamesOf260BytesAreRefused)
{
    TempFolder folder;
    const auto archive = openArchive(fixtureArchive("long-names"));
    ASSERT_TRUE(archive);
    ZipEntryInfo info;
    ASSERT_EQ(getZipEntry(archive.get(), 0, &info), ZipOk);
    EXPECT_EQ(std::u16string(info.name), std::u16string(259, u'n'));
    EXPECT_EQ(getZipEntry(archive.get(), 1, &info), ZipErrCorrupt);
    setExtractBaseDir(archive.get(), test_support::u16(folder.path().string()).c_str());
    EXPECT_EQ(extractZipEntry(archive.get(), 1, u"n"), ZipErrCorrupt);
    EXPECT_FALSE(test_support::fs::exists(folder.file("n")));
}

TEST(EntryAttributes, FromDosAndUnixHosts)
{
    const std::uint32_t expected[] = {
        0x20,  // unix-0644.txt
        0x21,  // unix-0444.txt
        0x30,  // unix-0755-folder/
        0x21,  // dos-21.txt
        0x26,  // dos-hidden-system.txt
        0x10,  // ntfs-folder/
        0x01,  // ntfs-readonly.txt
        0x20,  // dos-high-bits.txt: only the five known bits count
        0x10,  // dos-folder-without-bits/: its name's final separator makes it a folder
    };
    const std::vector<ZipEntryInfo> entries = describeAll("attributes");
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(entries[k].attributes, expected[k]) << test_support::fs::path(entries[k].name).string();
    }
}

TEST(EntryTimes, FromDosTimeAndTheFirstTimestampBlock)
{
    constexpr std::int64_t kInvalid = (kZipInvalidDosTime - platform::kUnixEpochFileTime) / 10000000;
    constexpr std::int64_t dos = kFixtureDosTime;
    struct Expected {
        const char* name;
        std::int64_t write, access, creation;
    };
    const Expected expected[] = {
        {"dos-only.txt", dos, dos, dos},
        {"ut-write.txt", 1600000000, dos, dos},
        {"ut-all.txt", 1600000000, 1600000100, 1500000000},
        {"ut-access-only.txt", dos, 1600000100, dos},
        {"ut-cut.txt: flags promise three times, the block holds one", 1600000000, dos, dos},
        {"ut-after-other.txt", 1600000000, dos, dos},
        {"bad-dos-date.txt", kInvalid, kInvalid, kInvalid},
        {"second-60.txt", kInvalid, kInvalid, kInvalid},
    };
    const std::vector<ZipEntryInfo> entries = describeAll("times");
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(unixSeconds(entries[k].writeTime), expected[k].write);
        EXPECT_EQ(unixSeconds(entries[k].accessTime), expected[k].access);
        EXPECT_EQ(unixSeconds(entries[k].creationTime), expected[k].creation);
    }
}

TEST(EntryInfo, CountSizesAndCache)
{
    const auto archive = openArchive(fixtureArchive("update-package"));
    ASSERT_TRUE(archive);

    ZipEntryInfo count;
    ASSERT_EQ(getZipEntry(archive.get(), -1, &count), ZipOk);
    EXPECT_EQ(count.index, 4);
    EXPECT_EQ(count.name[0], u'\0');
    EXPECT_EQ(count.attributes | count.compressedSize | count.uncompressedSize, 0u);
    EXPECT_EQ(count.writeTime | count.accessTime | count.creationTime, 0u);

    ZipEntryInfo stored;
    ASSERT_EQ(getZipEntry(archive.get(), 2, &stored), ZipOk);
    EXPECT_EQ(std::u16string(stored.name), u"plugins/core.dll");
    EXPECT_EQ(stored.index, 2);
    EXPECT_EQ(stored.compressedSize, 11u);
    EXPECT_EQ(stored.uncompressedSize, 11u);

    // Walking backwards restarts the cursor; the cached entry answers the same.
    ZipEntryInfo first;
    ZipEntryInfo again;
    ASSERT_EQ(getZipEntry(archive.get(), 0, &first), ZipOk);
    EXPECT_EQ(std::u16string(first.name), u"QuenvikClient.exe");
    ASSERT_EQ(getZipEntry(archive.get(), 0, &again), ZipOk);
    EXPECT_EQ(std::u16string(again.name), u"QuenvikClient.exe");
    ASSERT_EQ(getZipEntry(archive.get(), 2, &again), ZipOk);
    EXPECT_EQ(std::u16string(again.name), u"plugins/core.dll");
}

}  // namespace
