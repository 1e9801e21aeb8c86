// The install step's entry loop: progress per entry, skipped entries, and the move-aside of files
// in use (held open by another process, a running executable, an older "_old" copy in the way).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>

#include "platform/text.h"
#include "test_support.h"
#include "zip/unpack_package.h"

namespace {

using test_support::FileHolder;
using test_support::fixtureArchive;
using test_support::readFileBytes;
using test_support::TempFolder;
using test_support::u16;
using test_support::writeFileBytes;

class UnpackTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::fs::create_directory(m_folder.file("install")); }

    UnpackOutcome unpack(const std::string& fixture)
    {
        return unpackPackage(u16(fixtureArchive(fixture)), u16(m_folder.file("install")),
                             [this](const UnpackedEntry& entry) {
                                 m_entries.push_back(entry);
                                 return true;
                             });
    }

    std::string installed(const std::string& name) { return readFileBytes(m_folder.file("install/" + name)); }

    TempFolder m_folder;
    std::vector<UnpackedEntry> m_entries;
};

TEST_F(UnpackTest, ReportsEveryEntryInOrder)
{
    EXPECT_EQ(unpack("update-package"), UnpackOutcome::Completed);
    ASSERT_EQ(m_entries.size(), 4u);
    for (std::size_t k = 0; k < m_entries.size(); ++k) {
        EXPECT_EQ(m_entries[k].index, static_cast<std::int32_t>(k));
        EXPECT_EQ(m_entries[k].count, 4);
        EXPECT_TRUE(m_entries[k].described);
        EXPECT_FALSE(m_entries[k].retried);
        EXPECT_EQ(m_entries[k].result, ZipOk);
    }
    EXPECT_EQ(m_entries[2].name, u"plugins/core.dll");
    EXPECT_EQ(installed("plugins/core.dll"), "new library");
}

TEST_F(UnpackTest, EmptyArchiveAndNoArchive)
{
    EXPECT_EQ(unpack("empty"), UnpackOutcome::Completed);
    EXPECT_TRUE(m_entries.empty());

    writeFileBytes(m_folder.file("package.zip"), "not an archive");
    EXPECT_EQ(unpackPackage(u16(m_folder.file("package.zip")), u16(m_folder.file("install")),
                            [](const UnpackedEntry&) { return true; }),
              UnpackOutcome::NotAnArchive);
}

TEST_F(UnpackTest, SkipsAnEntryWhoseDescriptionCannotBeRead)
{
    EXPECT_EQ(unpack("five-entries-third-broken"), UnpackOutcome::Completed);
    ASSERT_EQ(m_entries.size(), 5u);
    EXPECT_FALSE(m_entries[2].described);
    EXPECT_EQ(m_entries[2].result, ZipErrCorrupt);
    EXPECT_FALSE(test_support::fs::exists(m_folder.file("install/file2.txt")));
    EXPECT_EQ(installed("file4.txt"), "entry 4");
}

TEST_F(UnpackTest, EntriesThatShareOneStreamAreAllRefused)
{
    // 200 records pointing at one header and 1 MiB of data: unpacked once per entry, 200 MiB.
    EXPECT_EQ(unpack("overlap-bomb"), UnpackOutcome::Completed);
    ASSERT_EQ(m_entries.size(), 200u);
    for (const UnpackedEntry& entry : m_entries) {
        EXPECT_FALSE(entry.described);
        EXPECT_EQ(entry.result, ZipErrCorrupt);
        EXPECT_FALSE(entry.retried);
    }
    EXPECT_TRUE(test_support::fs::is_empty(m_folder.file("install")));
}

TEST_F(UnpackTest, DamagedEntryIsWrittenOnceAndNotMovedAside)
{
    writeFileBytes(m_folder.file("install/log.txt"), "old log");
    EXPECT_EQ(unpack("deflate-corrupt-late"), UnpackOutcome::Completed);
    ASSERT_EQ(m_entries.size(), 1u);
    EXPECT_EQ(m_entries[0].result, ZipErrInflate);
    EXPECT_FALSE(m_entries[0].retried);
    EXPECT_FALSE(test_support::fs::exists(m_folder.file("install/log.txt_old")));
}

TEST_F(UnpackTest, NamesThatWindowsReadsAsDevicesOrStreamsAreRefused)
{
    // The fixture's first 22 names are refused, the others only look like them.
    constexpr std::int32_t kRefused = 22;
    EXPECT_EQ(unpack("windows-names"), UnpackOutcome::Completed);
    ASSERT_EQ(m_entries.size(), 30u);
    for (const UnpackedEntry& entry : m_entries) {
        EXPECT_EQ(entry.result, entry.index < kRefused ? ZipErrFile : ZipOk) << platform::encodeUtf8(entry.name);
        EXPECT_FALSE(entry.keptInUse) << "nothing in use stands in the way: " << platform::encodeUtf8(entry.name);
    }
    std::set<std::string> made;
    for (const auto& item : test_support::fs::recursive_directory_iterator(m_folder.file("install"))) {
        made.insert(test_support::fs::relative(item.path(), m_folder.file("install")).generic_string());
    }
    EXPECT_EQ(made, (std::set<std::string>{"COM10.txt", "COM\u2074", "CONIN", "CONOUT$x", "LPT0", "console.txt",
                                           "plain.txt", "x", "x.con"}));
}

TEST_F(UnpackTest, FilesInUseAreMovedAsideAndReplaced)
{
    writeFileBytes(m_folder.file("install/readme.txt"), "old readme");
    writeFileBytes(m_folder.file("install/readme.txt_old"), "older readme");
    FileHolder readme(FileHolder::Mode::HoldOpen, m_folder.file("install/readme.txt"));
    FileHolder client(FileHolder::Mode::RunAs, m_folder.file("install/QuenvikClient.exe"));
    ASSERT_TRUE(readme.ready());
    ASSERT_TRUE(client.ready());
    const std::string oldClient = installed("QuenvikClient.exe");

    EXPECT_EQ(unpack("update-package"), UnpackOutcome::Completed);
    ASSERT_EQ(m_entries.size(), 4u);
    EXPECT_TRUE(m_entries[0].retried);
    EXPECT_EQ(m_entries[0].result, ZipOk);
    EXPECT_EQ(installed("QuenvikClient.exe"), "new client");
    EXPECT_EQ(installed("QuenvikClient.exe_old"), oldClient) << "the running executable, moved";
    EXPECT_TRUE(m_entries[3].retried);
    EXPECT_EQ(m_entries[3].result, ZipOk);
    EXPECT_EQ(installed("readme.txt"), "new readme");
    EXPECT_EQ(installed("readme.txt_old"), "old readme") << "the older aside copy was replaced";
}

TEST_F(UnpackTest, AFileStillInUseAfterTheMoveKeepsItsContentAndTheRestGoesOn)
{
    // The aside copy is read-only, so it can be neither deleted nor replaced: the move fails and
    // the file in use stays where it is.
    writeFileBytes(m_folder.file("install/readme.txt"), "old readme");
    writeFileBytes(m_folder.file("install/readme.txt_old"), "older readme");
    test_support::fs::permissions(m_folder.file("install/readme.txt_old"), test_support::fs::perms::owner_read);
    FileHolder readme(FileHolder::Mode::HoldOpen, m_folder.file("install/readme.txt"));
    ASSERT_TRUE(readme.ready());

    EXPECT_EQ(unpack("update-package"), UnpackOutcome::Completed);
    ASSERT_EQ(m_entries.size(), 4u);
    EXPECT_TRUE(m_entries[3].retried);
    EXPECT_EQ(m_entries[3].result, ZipErrFile);
    EXPECT_TRUE(m_entries[3].keptInUse);
    EXPECT_EQ(installed("readme.txt"), "old readme");
    EXPECT_EQ(installed("readme.txt_old"), "older readme");
    EXPECT_EQ(installed("QuenvikClient.exe"), "new client");
}

TEST_F(UnpackTest, BackslashedInstallFolderAndStopping)
{
    std::string backslashed = m_folder.file("install");
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    writeFileBytes(m_folder.file("install/QuenvikClient.exe"), "old client");
    FileHolder client(FileHolder::Mode::HoldOpen, m_folder.file("install/QuenvikClient.exe"));
    ASSERT_TRUE(client.ready());
    int reported = 0;
    const UnpackOutcome outcome =
        unpackPackage(u16(fixtureArchive("update-package")), u16(backslashed), [&](const UnpackedEntry& entry) {
            EXPECT_EQ(entry.result, ZipOk);
            return ++reported < 2;
        });
    EXPECT_EQ(outcome, UnpackOutcome::Stopped);
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(installed("QuenvikClient.exe"), "new client");
    EXPECT_EQ(installed("QuenvikClient.exe_old"), "old client");
}

// A stop begins no further entry: right after an entry that failed, and after one that did not,
// none beyond those written while the files before them were being closed.
TEST(UnpackStop, BeginsNoFurtherEntry)
{
    struct Case {
        const char* what;
        const char* fixture;
        const char* names;  // printf format of the entries' names, from their index
        std::int32_t stopAt;
        std::int32_t firstNotBegun;
    };
    const Case cases[] = {
        {"at an entry that failed: nothing after it", "five-entries-third-broken", "file%d.txt", 2, 3},
        {"at an entry written: nothing after the files being closed", "twenty-files", "file%02d.txt", 1,
         1 + kZipPendingCloses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string install = folder.file("install");
        test_support::fs::create_directory(install);
        std::int32_t told = 0;
        EXPECT_EQ(unpackPackage(u16(fixtureArchive(c.fixture)), u16(install),
                                [&](const UnpackedEntry& entry) {
                                    EXPECT_EQ(entry.index, told++);
                                    return entry.index != c.stopAt;
                                }),
                  UnpackOutcome::Stopped);
        EXPECT_EQ(told, c.stopAt + 1);
        for (std::int32_t index = 0; index < 20; ++index) {
            char name[32];
            std::snprintf(name, sizeof name, c.names, index);
            if (index < c.stopAt) {
                EXPECT_TRUE(test_support::fs::exists(install + "/" + name)) << name;
            } else if (index >= c.firstNotBegun) {
                EXPECT_FALSE(test_support::fs::exists(install + "/" + name)) << name << " was begun";
            }
        }
    }
}

// The room check before the first entry, on a volume that shows the room a test gives it.
class UnpackRoomTest : public UnpackTest {
protected:
    // Unpacks fixture where the volume has available bytes in allocation units of unit; what it
    // lacked is in m_shortage after NotEnoughRoom.
    UnpackOutcome unpackWithRoom(const std::string& fixture, std::uint64_t available, std::uint32_t unit)
    {
        const test_support::ReplacedVolumeRoom room(available, unit);
        m_shortage = RoomShortage{};
        return unpackPackage(u16(fixtureArchive(fixture)), u16(m_folder.file("install")),
                             [](const UnpackedEntry&) { return true; }, &m_shortage);
    }

    // Refused with needed bytes, one short of them, leaving the install folder as it was; then
    // unpacked with them.
    void checkFitsExactly(const std::string& fixture, std::uint64_t needed)
    {
        const auto before = test_support::listTree(m_folder.file("install"));
        EXPECT_EQ(unpackWithRoom(fixture, needed - 1, 4096), UnpackOutcome::NotEnoughRoom);
        EXPECT_EQ(m_shortage.needed, needed);
        EXPECT_EQ(m_shortage.available, needed - 1);
        const auto after = test_support::listTree(m_folder.file("install"));
        EXPECT_EQ(after.size(), before.size()) << "nothing written";
        for (const auto& [name, file] : before) {
            EXPECT_TRUE(after.count(name) == 1 && after.at(name).content == file.content) << name;
        }
        EXPECT_EQ(unpackWithRoom(fixture, needed, 4096), UnpackOutcome::Completed);
    }

    RoomShortage m_shortage{};
};

// room-package: files of 10000, 0, 4096, 4097 and 300000 bytes, each rounded up to the unit and
// with a file record of 1 KiB; the folders data (an entry) and data/deep (on a name's way), a unit
// each; 1 MiB besides.
constexpr std::uint64_t kRoomPackageNeeds = (12288 + 0 + 4096 + 8192 + 303104) + 5 * 1024 + 2 * 4096 + (1 << 20);

TEST_F(UnpackRoomTest, EntriesTakeTheirSizesInAllocationUnitsFoldersAUnitEach)
{
    const struct {
        std::uint32_t unit;
        std::uint64_t needed;
    } cases[] = {
        {4096, kRoomPackageNeeds},
        {512, (10240 + 0 + 4096 + 4608 + 300032) + 5 * 1024 + 2 * 512 + (1 << 20)},
        {65536, (65536 + 0 + 65536 + 65536 + 327680) + 5 * 1024 + 2 * 65536 + (1 << 20)},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(unpackWithRoom("room-package", 0, row.unit), UnpackOutcome::NotEnoughRoom) << row.unit;
        EXPECT_EQ(m_shortage.needed, row.needed) << row.unit;
        EXPECT_EQ(m_shortage.available, 0u) << row.unit;
    }
    EXPECT_TRUE(m_entries.empty());
    EXPECT_TRUE(test_support::fs::is_empty(m_folder.file("install"))) << "the check writes nothing";
}

TEST_F(UnpackRoomTest, APackageThatFitsExactlyIsUnpackedOneByteShortNothingIsWritten)
{
    writeFileBytes(m_folder.file("install/QuenvikClient.exe"), "old client");  // smaller than a unit
    writeFileBytes(m_folder.file("install/settings.ini"), "the user's settings");
    // The old client frees the unit that it takes.
    checkFitsExactly("room-package", kRoomPackageNeeds - 4096);
    EXPECT_EQ(installed("big.pak"), std::string(300000, 'p'));
    EXPECT_EQ(installed("data/deep/unit-and-a-byte.bin"), std::string(4097, 'b'));
    EXPECT_EQ(installed("settings.ini"), "the user's settings");
}

TEST_F(UnpackRoomTest, LargerFilesAnUpdateReplacesMakeRoomOnceEach)
{
    const struct {
        const char* what;
        const char* fixture;
        const char* replaced;  // a file of 1,000,000 bytes (245 units of 4 KiB) at this entry's name
        std::uint64_t needed;
    } cases[] = {
        {"it fits only thanks to the larger file it replaces", "room-package", "big.pak",
         kRoomPackageNeeds - 245 * 4096},
        // Six entries of a unit each and their records, the folder plugins, 1 MiB; readme.txt is
        // named three times, once as Readme.TXT.
        {"a file the package names three times makes room once", "duplicate-names", "readme.txt",
         6 * 4096 + 6 * 1024 + 4096 + (1 << 20) - 245 * 4096},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        test_support::fs::remove_all(m_folder.file("install"));
        test_support::fs::create_directory(m_folder.file("install"));
        writeFileBytes(m_folder.file(std::string("install/") + row.replaced), std::string(1000000, 'o'));
        checkFitsExactly(row.fixture, row.needed);
    }
}

TEST_F(UnpackRoomTest, ALinkAtAnEntrysNameMakesNoRoom)
{
    writeFileBytes(m_folder.file("outside.pak"), std::string(1000000, 'o'));
    const test_support::PlantedLink link(test_support::LinkKind::FileSymbolicLink, m_folder.file("outside.pak"),
                                         m_folder.file("install/big.pak"));
    if (!link.failure().empty()) GTEST_SKIP() << link.failure();
    checkFitsExactly("room-package", kRoomPackageNeeds);
    EXPECT_EQ(installed("big.pak"), std::string(300000, 'p'));
    EXPECT_EQ(readFileBytes(m_folder.file("outside.pak")), std::string(1000000, 'o'));
}

TEST_F(UnpackRoomTest, AVolumeThatCannotBeAskedIsUnpackedAsBefore)
{
    EXPECT_EQ(unpackWithRoom("room-package", 0, 0), UnpackOutcome::Completed);
    EXPECT_EQ(m_shortage.needed, 0u);
    EXPECT_EQ(installed("big.pak"), std::string(300000, 'p'));
}

TEST_F(UnpackTest, InstallFolderTooLongWritesNothing)
{
    const std::string folder = m_folder.file(std::string(260, 'x'));
    EXPECT_EQ(unpackPackage(u16(fixtureArchive("update-package")), u16(folder), [](const UnpackedEntry&) { return true; }),
              UnpackOutcome::InstallFolderTooLong);
}

}  // namespace
