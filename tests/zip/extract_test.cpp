// Extraction to disk: trees identical to what unzip makes of the same archives, targets and base
// folders, path limits, files in use, read-only files, damaged data and a full disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "test_support.h"
#include "zip/archive_context.h"
#include "zip_test_support.h"

namespace {

using test_support::FileHolder;
using test_support::fs::exists;
using test_support::hexToBytes;
using test_support::listTree;
using test_support::fixtureArchive;
using test_support::readFileBytes;
using test_support::TempFolder;
using test_support::u16;
using test_support::writeFileBytes;
using zip_test::entryCount;
using zip_test::openArchive;

// Extracts every entry under its own name below folder; the results in entry order.
std::vector<ZipResult> extractAll(ZipArchiveHandle archive, const std::string& folder)
{
    std::vector<ZipResult> results;
    setExtractBaseDir(archive, u16(folder).c_str());
    for (std::int32_t index = 0; index < entryCount(archive); ++index) {
        ZipEntryInfo info;
        results.push_back(getZipEntry(archive, index, &info));
        if (results.back() == ZipOk) results.back() = zip_test::extractAndClose(archive, index, info.name);
    }
    return results;
}

bool allOk(const std::vector<ZipResult>& results)
{
    return std::all_of(results.begin(), results.end(), [](ZipResult r) { return r == ZipOk; });
}

void expectSameTree(const std::string& ours, const std::string& reference)
{
    const auto ourTree = listTree(ours);
    const auto referenceTree = listTree(reference);
    ASSERT_EQ(ourTree.size(), referenceTree.size());
    for (const auto& [name, file] : referenceTree) {
        SCOPED_TRACE(name);
        const auto found = ourTree.find(name);
        ASSERT_NE(found, ourTree.end());
        EXPECT_EQ(found->second.folder, file.folder);
        EXPECT_TRUE(found->second.content == file.content);
        EXPECT_EQ(found->second.writable, file.writable);
        EXPECT_EQ(found->second.modified, file.modified);
    }
}

TEST(Extract, TreesMatchWhatUnzipMakesOfTheSameArchives)
{
    // ZIP64 fields where every value fits 32 bits: python's zipfile for entries of unknown size,
    // zip forced to ZIP64 and zip reading a pipe; a jar's folders without the folder attribute.
    for (const char* fixture : {"tree-zip", "tree-python", "tree-bsdtar", "tree-7z", "comment-60000",
                                "tree-python-zip64", "tree-zip-fz", "pipe-zip", "jar-like"}) {
        SCOPED_TRACE(fixture);
        TempFolder folder;
        const auto archive = openArchive(fixtureArchive(fixture));
        ASSERT_TRUE(archive);
        EXPECT_TRUE(allOk(extractAll(archive.get(), folder.file("ours"))));
        expectSameTree(folder.file("ours"), test_support::unzipReference(fixture));
    }
}

TEST(Extract, EncryptedEntriesNeedTheirPassword)
{
    TempFolder folder;
    {
        const auto archive = openArchive(fixtureArchive("tree-zip-password"), "secret");
        ASSERT_TRUE(archive);
        EXPECT_TRUE(allOk(extractAll(archive.get(), folder.file("ours"))));
        expectSameTree(folder.file("ours"), test_support::unzipReference("tree-zip-password"));
    }
    for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
        SCOPED_TRACE(password ? password : "no password");
        const auto archive = openArchive(fixtureArchive("tree-zip-password"), password);
        ASSERT_TRUE(archive);
        setExtractBaseDir(archive.get(), u16(folder.file("refused")).c_str());
        const std::int32_t client = zip_test::findEntry(archive.get(), u"QuenvikClient.exe");
        ASSERT_GE(client, 0);
        // The header's check byte refuses a wrong password 255 times in 256; the CRC-32 catches
        // the rest, since the header is random for every run of zip.
        const ZipResult result = extractZipEntry(archive.get(), client, u"QuenvikClient.exe");
        EXPECT_TRUE(result == ZipErrPassword || result == ZipErrInflate) << std::hex << result;
        if (result == ZipErrPassword) {
            EXPECT_EQ(readFileBytes(folder.file("refused/QuenvikClient.exe")), "") << "created, then nothing written";
        }
    }
}

class ExtractTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_archive = openArchive(fixtureArchive("update-package"));
        ASSERT_TRUE(m_archive);
    }

    // Entries of the update package.
    static constexpr std::int32_t kClient = 0;
    static constexpr std::int32_t kPluginsFolder = 1;
    static constexpr std::int32_t kLibrary = 2;

    ZipResult extract(std::int32_t index, const std::u16string& target)
    {
        return zip_test::extractAndClose(m_archive.get(), index, target.c_str());
    }
    std::u16string path(const std::string& relative) { return u16(m_folder.file(relative)); }

    TempFolder m_folder;
    zip_test::OpenArchive m_archive;
};

TEST_F(ExtractTargetTest, RelativeTargetsLandBelowTheBaseFolder)
{
    // Without a trailing separator the base folder gets one.
    ASSERT_EQ(setExtractBaseDir(m_archive.get(), path("install").c_str()), ZipOk);
    EXPECT_EQ(extract(kPluginsFolder, u"plugins/"), ZipOk);
    EXPECT_EQ(extract(kPluginsFolder, u"plugins/"), ZipOk) << "the folder exists already";
    EXPECT_TRUE(test_support::fs::is_directory(m_folder.file("install/plugins")));
    EXPECT_EQ(extract(kLibrary, u"deep\\er/core.dll"), ZipOk) << "missing folders are created";
    EXPECT_EQ(readFileBytes(m_folder.file("install/deep/er/core.dll")), "new library");
    EXPECT_EQ(extract(kClient, u"QuenvikClient.exe"), ZipOk);
    EXPECT_EQ(readFileBytes(m_folder.file("install/QuenvikClient.exe")), "new client");
    // An absolute target ignores the base folder.
    EXPECT_EQ(extract(kClient, path("elsewhere/client.exe")), ZipOk);
    EXPECT_EQ(readFileBytes(m_folder.file("elsewhere/client.exe")), "new client");
}

TEST_F(ExtractTargetTest, PathsThatDoNotFitAreRefused)
{
    const std::string base = m_folder.path().string() + "/";
    const std::string longFolder = base + std::string(kZipMaxPath - 1 - base.size(), 'f');  // 259 units
    ASSERT_EQ(longFolder.size(), 259u);
    EXPECT_EQ(setExtractBaseDir(m_archive.get(), u16(longFolder).c_str()), ZipErrFile)
        << "no room for its separator";
    EXPECT_EQ(extract(kClient, u"QuenvikClient.exe"), ZipErrFile) << "the base folder is unset, not the current folder";
    EXPECT_FALSE(exists("QuenvikClient.exe"));

    const std::string fitting = longFolder.substr(0, 258);
    ASSERT_EQ(setExtractBaseDir(m_archive.get(), u16(fitting).c_str()), ZipOk);
    EXPECT_EQ(extract(kClient, u"x"), ZipErrFile) << "base and name reach 260 units";
    EXPECT_FALSE(exists(fitting));

    const std::string absolute = base + std::string(kZipMaxPath - base.size(), 'a');
    EXPECT_EQ(extract(kClient, u16(absolute)), ZipErrFile);
    EXPECT_EQ(extract(kClient, u16(absolute.substr(0, 259))), ZipOk) << "259 units fit";
}

TEST_F(ExtractTargetTest, FilesInUseAndReadOnlyFilesKeepTheirContent)
{
    ASSERT_EQ(setExtractBaseDir(m_archive.get(), u16(m_folder.path().string()).c_str()), ZipOk);
    writeFileBytes(m_folder.file("held.exe"), "old client");
    FileHolder holder(FileHolder::Mode::HoldOpen, m_folder.file("held.exe"));
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(extract(kClient, u"held.exe"), ZipErrFile);
    EXPECT_EQ(readFileBytes(m_folder.file("held.exe")), "old client");

    FileHolder running(FileHolder::Mode::RunAs, m_folder.file("running.exe"));
    ASSERT_TRUE(running.ready());
    EXPECT_EQ(extract(kClient, u"running.exe"), ZipErrFile);

    writeFileBytes(m_folder.file("readonly.dll"), "old library");
    test_support::fs::permissions(m_folder.file("readonly.dll"), test_support::fs::perms::owner_read);
    EXPECT_EQ(extract(kLibrary, u"readonly.dll"), ZipErrFile);
    EXPECT_EQ(readFileBytes(m_folder.file("readonly.dll")), "old library");
}

TEST(Extract, ReadOnlyEntryIsWrittenOnceAndThenRefused)
{
    TempFolder folder;
    const auto archive = openArchive(fixtureArchive("attributes"));
    ASSERT_TRUE(archive);
    setExtractBaseDir(archive.get(), u16(folder.file("out")).c_str());
    constexpr std::int32_t kReadOnly = 1;  // unix-0444.txt
    EXPECT_EQ(extractZipEntry(archive.get(), kReadOnly, u"unix-0444.txt"), ZipOk);
    EXPECT_EQ(platform::fileAttributes(u16(folder.file("out/unix-0444.txt")).c_str()) & platform::kAttributeReadOnly,
              platform::kAttributeReadOnly);
    EXPECT_EQ(extractZipEntry(archive.get(), kReadOnly, u"unix-0444.txt"), ZipErrFile);
}

TEST(Extract, DamagedDataLeavesWhatWasWrittenWithoutTheEntryTimes)
{
    TempFolder folder;
    // Deflate data corrupt at nine tenths: the file keeps what was inflated until the fault showed.
    {
        const auto archive = openArchive(fixtureArchive("deflate-corrupt-late"));
        ASSERT_TRUE(archive);
        const std::vector<ZipResult> results = extractAll(archive.get(), folder.file("out"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], ZipErrInflate);
    }
    std::string text;
    for (int k = 0; k < 20000; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "line %06d of the client log\n", k);
        text += line;
    }
    const std::string written = readFileBytes(folder.file("out/log.txt"));
    ASSERT_GT(written.size(), text.size() / 2);
    EXPECT_TRUE(written.compare(0, text.size() / 2, text, 0, text.size() / 2) == 0);

    // Stored data changed after packing: its CRC-32 no longer matches.
    writeFileBytes(folder.file("changed.zip"),
                   hexToBytes("504b030414000000000034126b5a86a61036050000000500000005000000612e74787468656c6c70504b01"
                              "02140314000000000034126b5a86a610360500000005000000050000000000000000000000a481000000"
                              "00612e747874504b0506000000000100010033000000280000000000"));
    const auto archive = openArchive(folder.file("changed.zip"));
    ASSERT_TRUE(archive);
    setExtractBaseDir(archive.get(), u16(folder.file("changed")).c_str());
    EXPECT_EQ(extractZipEntry(archive.get(), 0, u"a.txt"), ZipErrInflate);
    EXPECT_EQ(readFileBytes(folder.file("changed/a.txt")), "hellp");
    ZipEntryInfo info;
    ASSERT_EQ(getZipEntry(archive.get(), 0, &info), ZipOk);
    EXPECT_NE(test_support::modificationTime(folder.file("changed/a.txt")), zip_test::unixSeconds(info.writeTime));
}

TEST(Extract, ZeroLengthEntryGetsItsTimes)
{
    TempFolder folder;
    const auto archive = openArchive(fixtureArchive("tree-zip"));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(allOk(extractAll(archive.get(), folder.file("out"))));
    EXPECT_EQ(readFileBytes(folder.file("out/empty.dat")), "");
    EXPECT_EQ(test_support::modificationTime(folder.file("out/empty.dat")), 1623752430);
}

// The extraction inflates the entries after the one it writes on a thread of its own; each entry
// must still end exactly as it does when extracted alone, damaged ones included.
TEST(Extract, EntriesInflatedAheadEndAsEachDoesAlone)
{
    TempFolder folder;
    // The damaged entries keep the time they were written at, which differs from run to run: in
    // both trees they get one time, an intact entry's (not the file clock's zero, which Windows
    // takes as "leave the time as it is").
    const auto expectSameTreeIgnoringDamagedTimes = [&](const std::string& ours) {
        const auto common = test_support::fs::last_write_time(folder.file("alone/after.txt"));
        for (const std::string& tree : {ours, folder.file("alone")}) {
            for (const char* damaged : {"/damaged.txt", "/wrong-crc.txt", "/damaged-large.txt", "/wrong-crc-large.txt"}) {
                test_support::fs::last_write_time(tree + damaged, common);
            }
        }
        expectSameTree(ours, folder.file("alone"));
    };
    const std::string fixture = fixtureArchive("mixed-sizes");
    std::vector<ZipResult> alone;
    for (std::int32_t index = 0;; ++index) {
        const auto archive = openArchive(fixture);
        ASSERT_TRUE(archive);
        if (index == entryCount(archive.get())) break;
        setExtractBaseDir(archive.get(), u16(folder.file("alone")).c_str());
        ZipEntryInfo info;
        ASSERT_EQ(getZipEntry(archive.get(), index, &info), ZipOk);
        alone.push_back(extractZipEntry(archive.get(), index, info.name));
    }
    ASSERT_EQ(alone.size(), 21u);
    for (std::size_t k = 0; k < alone.size(); ++k) {
        EXPECT_EQ(alone[k], k >= 4 && k <= 7 ? ZipErrInflate : ZipOk) << "entry " << k;
    }

    const auto archive = openArchive(fixture);
    ASSERT_TRUE(archive);
    EXPECT_EQ(extractAll(archive.get(), folder.file("in-order")), alone);
    expectSameTreeIgnoringDamagedTimes(folder.file("in-order"));

    // Backwards with the same handle: every entry is one the prefetch did not foresee.
    setExtractBaseDir(archive.get(), u16(folder.file("backwards")).c_str());
    for (std::int32_t index = entryCount(archive.get()) - 1; index >= 0; --index) {
        ZipEntryInfo info;
        ASSERT_EQ(getZipEntry(archive.get(), index, &info), ZipOk);
        EXPECT_EQ(zip_test::extractAndClose(archive.get(), index, info.name), alone[static_cast<std::size_t>(index)]);
    }
    expectSameTreeIgnoringDamagedTimes(folder.file("backwards"));
}

// Sets the process's current folder for the length of a test.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) : m_saved(test_support::fs::current_path())
    {
        test_support::fs::current_path(folder);
    }
    ~CurrentFolder() { test_support::fs::current_path(m_saved); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    test_support::fs::path m_saved;
};

// The archive is the file that was opened: another archive of the same name, found by its
// relative path once the current folder has changed, never supplies an entry. Writes go slowly,
// so that entries read ahead would be ready.
TEST(Extract, EntriesComeFromTheFileOpenedWhateverTheCurrentFolderBecomes)
{
    TempFolder folder;
    for (const char* fixture : {"update-package", "window-package"}) {
        test_support::fs::create_directory(folder.file(fixture));
        test_support::fs::copy_file(fixtureArchive(fixture), folder.file(std::string(fixture) + "/package.zip"));
    }
    const zip_test::SlowDisk disk;  // restored after the archive is closed: its threads use the calls too
    zip_test::OpenArchive archive;
    {
        const CurrentFolder inFirst(folder.file("update-package"));
        archive = openArchive("package.zip");
    }
    ASSERT_TRUE(archive);
    const CurrentFolder inSecond(folder.file("window-package"));
    EXPECT_TRUE(allOk(extractAll(archive.get(), folder.file("ours"))));
    EXPECT_TRUE(readFileBytes(folder.file("ours/QuenvikClient.exe")) == "new client");
    EXPECT_TRUE(readFileBytes(folder.file("ours/plugins/core.dll")) == "new library");
    EXPECT_TRUE(readFileBytes(folder.file("ours/readme.txt")) == "new readme");
}

using zip_test::FaultyDisk;

TEST(Extract, AFullDiskEndsWithAWriteFailure)
{
    TempFolder folder;
    // A 600000-byte entry whose damage lies beyond the point where the disk fills.
    const auto archive = openArchive(fixtureArchive("deflate-corrupt-late"));
    ASSERT_TRUE(archive);
    setExtractBaseDir(archive.get(), u16(folder.file("out")).c_str());
    ZipEntryInfo info;
    ASSERT_EQ(getZipEntry(archive.get(), 0, &info), ZipOk);
    FaultyDisk disk;
    disk.fillUp();
    EXPECT_EQ(extractZipEntry(archive.get(), 0, info.name), ZipErrWrite);
    EXPECT_EQ(test_support::fs::file_size(folder.file("out/log.txt")),
              FaultyDisk::kBlocksBeforeFull * zip::kOutputBufferSize)
        << "the blocks written before the failure stay";
}

// A full disk while writing what was inflated ahead: the same blocks stay as in the streaming
// path, and the entries after it, written once there is room again, end as without the fault.
TEST(Extract, AFullDiskLeavesTheSameBlocksOfAnEntryInflatedAhead)
{
    struct Case {
        const char* what;
        std::int32_t index;
        const char* name;
    };
    const Case cases[] = {
        {"inflated whole while the one before it is written (250 KB)", 9, "whole.txt"},
        {"inflated in runs while the one before it is written (3 MiB)", 1, "big.bin"},
        {"read in runs, stored (2.5 MiB)", 8, "stored-large.bin"},
    };
    TempFolder folder;
    std::vector<ZipResult> expected;
    {
        const auto archive = openArchive(fixtureArchive("mixed-sizes"));
        ASSERT_TRUE(archive);
        expected = extractAll(archive.get(), folder.file("expected"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = folder.file(std::string("out-") + c.name);
        FaultyDisk disk;  // restored after the archive is closed: the prefetch reads through it too
        const auto archive = openArchive(fixtureArchive("mixed-sizes"));
        ASSERT_TRUE(archive);
        setExtractBaseDir(archive.get(), u16(out).c_str());
        for (std::int32_t index = 0; index < entryCount(archive.get()); ++index) {
            ZipEntryInfo info;
            ASSERT_EQ(getZipEntry(archive.get(), index, &info), ZipOk);
            if (index == c.index) disk.fillUp();
            const ZipResult result = zip_test::extractAndClose(archive.get(), index, info.name);
            if (index != c.index) {
                EXPECT_EQ(result, expected[static_cast<std::size_t>(index)]) << index;
                continue;
            }
            disk.makeRoom();
            EXPECT_EQ(result, ZipErrWrite);
            EXPECT_EQ(test_support::fs::file_size(out + "/" + c.name), FaultyDisk::kBlocksBeforeFull * zip::kOutputBufferSize);
        }
        for (const auto& [name, file] : listTree(folder.file("expected"))) {
            if (name == c.name || file.folder) continue;
            EXPECT_TRUE(readFileBytes(out + "/" + name) == file.content) << name;
        }
    }
}

// Entry data that the prefetch thread reads damaged while the caller reads it intact: an entry
// extracted with success holds its data; one that does not fails as damaged. Entries inflated
// whole and in runs, deflated and stored.
TEST(Extract, DataReadDamagedAheadIsNeverWrittenAsIntact)
{
    for (const char* fixture : {"entries-in-runs", "mixed-sizes"}) {
        SCOPED_TRACE(fixture);
        TempFolder folder;
        std::vector<ZipResult> expected;
        {
            const auto archive = openArchive(fixtureArchive(fixture));
            ASSERT_TRUE(archive);
            expected = extractAll(archive.get(), folder.file("expected"));
        }
        FaultyDisk disk;  // restored after the archive is closed: the prefetch reads through it
        disk.damageBlockReadsOfOtherThreads();
        const auto archive = openArchive(fixtureArchive(fixture));
        ASSERT_TRUE(archive);
        const std::vector<ZipResult> results = extractAll(archive.get(), folder.file("out"));
        ASSERT_EQ(results.size(), expected.size());
        for (const auto& [name, file] : listTree(folder.file("expected"))) {
            SCOPED_TRACE(name);
            const std::int32_t index = zip_test::findEntry(archive.get(), u16(name));
            ASSERT_GE(index, 0);
            const ZipResult result = results[static_cast<std::size_t>(index)];
            if (result != ZipOk) {
                EXPECT_EQ(result, ZipErrInflate);
                continue;
            }
            EXPECT_EQ(expected[static_cast<std::size_t>(index)], ZipOk);
            EXPECT_TRUE(readFileBytes(folder.file("out/" + name)) == file.content);
        }
    }
}

TEST(Extract, AShortReadOfEntryDataIsAFailure)
{
    TempFolder folder;
    // Its 51,942 bytes of compressed data are asked for in a single read.
    const auto archive = openArchive(fixtureArchive("deflate-corrupt-late"));
    ASSERT_TRUE(archive);
    setExtractBaseDir(archive.get(), u16(folder.file("out")).c_str());
    ZipEntryInfo info;
    ASSERT_EQ(getZipEntry(archive.get(), 0, &info), ZipOk);
    FaultyDisk disk;
    disk.shortenBlockReads();
    EXPECT_EQ(extractZipEntry(archive.get(), 0, info.name), ZipErrInflate);
}

}  // namespace
