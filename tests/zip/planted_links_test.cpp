// Links that a user planted in an install folder, to a file or a folder outside it: the extraction
// of an entry is refused rather than going through one, the install loop's move-aside goes through
// none either, and nothing outside the install folder changes.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"
#include "zip/unpack_package.h"
#include "zip_test_support.h"

namespace {

namespace fs = test_support::fs;
using test_support::LinkKind;
using test_support::PlantedLink;
using test_support::readFileBytes;
using test_support::TempFolder;
using test_support::u16;
using test_support::writeFileBytes;

// Entries of the update package, in its order: QuenvikClient.exe, plugins/, plugins/core.dll,
// readme.txt.
constexpr std::int32_t kClient = 0;
constexpr std::int32_t kPluginsFolder = 1;
constexpr std::int32_t kLibrary = 2;

using EntryResults = std::array<ZipResult, 4>;
// The link in the client's way is moved aside, and the client written in its place.
constexpr EntryResults kAllWritten = {ZipOk, ZipOk, ZipOk, ZipOk};
constexpr EntryResults kLibraryRefused = {ZipOk, ZipOk, ZipErrFile, ZipOk};
constexpr EntryResults kFilesRefused = {ZipErrFile, ZipOk, ZipErrFile, ZipErrFile};

struct PlantedCase {
    const char* name;
    LinkKind kind;
    const char* at;     // where the link stands below the install folder; "" for the install folder itself
    const char* names;  // what it names, below the folder outside
    std::int32_t entry;  // the entry extracted on its own, to target
    const char16_t* target;
    ZipResult extracted;    // that extraction's result
    EntryResults unpacked;  // each entry's result in the install loop
};

void PrintTo(const PlantedCase& row, std::ostream* out) { *out << row.name; }

const PlantedCase kCases[] = {
    {"FileLinkAtTheOutputFile", LinkKind::FileSymbolicLink, "QuenvikClient.exe", "QuenvikClient.exe", kClient,
     u"QuenvikClient.exe", ZipErrFile, kAllWritten},
    {"HardLinkAtTheOutputFile", LinkKind::HardLink, "QuenvikClient.exe", "QuenvikClient.exe", kClient,
     u"QuenvikClient.exe", ZipErrFile, kAllWritten},
    {"FolderLinkOnTheWayToTheOutputFile", LinkKind::FolderSymbolicLink, "plugins", "folder", kLibrary,
     u"plugins/core.dll", ZipErrFile, kLibraryRefused},
    {"JunctionOnTheWayToTheOutputFile", LinkKind::Junction, "plugins", "folder", kLibrary, u"plugins\\core.dll",
     ZipErrFile, kLibraryRefused},
    {"FolderLinkAboveMissingFolders", LinkKind::FolderSymbolicLink, "plugins", "folder", kLibrary,
     u"plugins/new/core.dll", ZipErrFile, kLibraryRefused},
    {"FolderLinkInAFolderEntry", LinkKind::FolderSymbolicLink, "plugins", "folder", kPluginsFolder, u"plugins/new/",
     ZipOk, kLibraryRefused},
    {"JunctionInAFolderEntry", LinkKind::Junction, "plugins", "folder", kPluginsFolder, u"plugins\\new\\", ZipOk,
     kLibraryRefused},
    {"InstallFolderAFolderLink", LinkKind::FolderSymbolicLink, "", "folder", kClient, u"QuenvikClient.exe", ZipErrFile,
     kFilesRefused},
    {"InstallFolderAJunction", LinkKind::Junction, "", "folder", kClient, u"QuenvikClient.exe", ZipErrFile,
     kFilesRefused},
};

// Every file and folder below root: its content, or "(folder)".
std::map<std::string, std::string> contents(const std::string& root)
{
    std::map<std::string, std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        found[fs::relative(item.path(), root).generic_string()] =
            item.is_directory() ? "(folder)" : readFileBytes(item.path().string());
    }
    return found;
}

class PlantedLinkTest : public ::testing::TestWithParam<PlantedCase> {
protected:
    void SetUp() override
    {
        // What the link leads to: the user's program, and a folder with files of the package's
        // names, among them an older aside copy that a move-aside through the link would delete.
        fs::create_directories(outside("folder"));
        writeFileBytes(outside("QuenvikClient.exe"), "the user's program");
        writeFileBytes(outside("folder/QuenvikClient.exe"), "the user's program");
        writeFileBytes(outside("folder/core.dll"), "the user's library");
        writeFileBytes(outside("folder/core.dll_old"), "the user's older library");
        writeFileBytes(outside("folder/readme.txt"), "the user's readme");
        const PlantedCase& row = GetParam();
        if (*row.at != '\0') fs::create_directory(installed(""));
        m_link = std::make_unique<PlantedLink>(row.kind, outside(row.names), installed(row.at));
        if (!m_link->failure().empty()) GTEST_SKIP() << m_link->failure();
        m_outsideBefore = contents(outside(""));
    }

    std::string outside(const std::string& name) const { return m_folder.file("outside/" + name); }
    std::string installed(const std::string& name) const
    {
        return name.empty() ? m_folder.file("install") : m_folder.file("install/" + name);
    }

    TempFolder m_folder;
    std::unique_ptr<PlantedLink> m_link;  // removed before the folder
    std::map<std::string, std::string> m_outsideBefore;
};

TEST_P(PlantedLinkTest, AnEntryIsNotExtractedThroughIt)
{
    const PlantedCase& row = GetParam();
    const auto archive = zip_test::openArchive(test_support::fixtureArchive("update-package"));
    ASSERT_TRUE(archive);
    ASSERT_EQ(setExtractBaseDir(archive.get(), u16(installed("")).c_str()), ZipOk);
    EXPECT_EQ(extractZipEntry(archive.get(), row.entry, row.target), row.extracted);
    EXPECT_EQ(contents(outside("")), m_outsideBefore);
}

TEST_P(PlantedLinkTest, TheInstallLoopDoesNotGoThroughIt)
{
    const PlantedCase& row = GetParam();
    std::vector<ZipResult> results;
    const UnpackOutcome outcome = unpackPackage(u16(test_support::fixtureArchive("update-package")), u16(installed("")),
                                                [&results](const UnpackedEntry& entry) {
                                                    results.push_back(entry.result);
                                                    return true;
                                                });
    EXPECT_EQ(outcome, UnpackOutcome::Completed);
    EXPECT_EQ(results, std::vector<ZipResult>(row.unpacked.begin(), row.unpacked.end()));
    EXPECT_EQ(contents(outside("")), m_outsideBefore);
    if (row.unpacked[kClient] == ZipOk) {
        EXPECT_EQ(readFileBytes(installed("QuenvikClient.exe")), "new client");
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedLinkTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlantedCase>& row) { return std::string(row.param.name); });

}  // namespace
