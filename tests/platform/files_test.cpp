// The file layer's Windows rules as the installer relies on them: sharing, read-only files,
// running executables, links, both separators, nested folders, the install tree, and sizes and
// positions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/files.h"
#include "platform/system_folders.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

namespace fs = test_support::fs;
using test_support::FileHolder;
using test_support::LinkKind;
using test_support::PlantedLink;
using test_support::readFileBytes;
using test_support::TempFolder;
using test_support::u16;
using test_support::writeFileBytes;

class FilesTest : public ::testing::Test {
protected:
    std::u16string path(const std::string& relative) { return u16(m_folder.file(relative)); }
    std::string file(const std::string& relative) { return m_folder.file(relative); }

    // Writes content through the layer; true when the file could be created.
    bool writeThroughLayer(const std::u16string& target, const std::string& content,
                           std::uint32_t attributes = platform::kAttributeArchive)
    {
        const platform::FileHandle output = platform::createOutputFile(target.c_str(), attributes);
        if (output == platform::kNoFile) return false;
        const bool written = platform::writeFile(output, content.data(), static_cast<std::uint32_t>(content.size()));
        platform::closeFile(output);
        return written;
    }

    TempFolder m_folder;
};

TEST_F(FilesTest, OutputFileReplacesAndTruncatesAndTakesAttributes)
{
    writeFileBytes(file("a.txt"), "old and longer content");
    ASSERT_TRUE(writeThroughLayer(path("a.txt"), "new", platform::kAttributeReadOnly | platform::kAttributeArchive));
    EXPECT_EQ(readFileBytes(file("a.txt")), "new");
    EXPECT_EQ(platform::fileAttributes(path("a.txt").c_str()), platform::kAttributeReadOnly | platform::kAttributeArchive);
}

TEST_F(FilesTest, FileInUseIsNeitherReplacedNorTruncated)
{
    writeFileBytes(file("held.txt"), "old");
    {
        const platform::FileHandle writer = platform::createOutputFile(path("held.txt").c_str(), 0);
        ASSERT_NE(writer, platform::kNoFile);
        EXPECT_EQ(platform::createOutputFile(path("held.txt").c_str(), 0), platform::kNoFile) << "second writer";
        EXPECT_EQ(platform::openFileForReading(path("held.txt").c_str()), platform::kNoFile) << "reader beside a writer";
        platform::closeFile(writer);
    }
    const platform::FileHandle reader = platform::openFileForReading(path("held.txt").c_str());
    const platform::FileHandle secondReader = platform::openFileForReading(path("held.txt").c_str());
    EXPECT_NE(secondReader, platform::kNoFile) << "readers share";
    EXPECT_FALSE(writeThroughLayer(path("held.txt"), "new")) << "writer beside a reader";
    platform::closeFile(reader);
    platform::closeFile(secondReader);

    writeFileBytes(file("other.txt"), "old");
    FileHolder holder(FileHolder::Mode::HoldOpen, file("other.txt"));
    ASSERT_TRUE(holder.ready());
    EXPECT_FALSE(writeThroughLayer(path("other.txt"), "new")) << "held by another process";
    EXPECT_EQ(readFileBytes(file("other.txt")), "old");
    EXPECT_TRUE(platform::moveFileReplacing(path("other.txt").c_str(), path("other.txt_old").c_str()))
        << "a file in use can still be renamed";
}

TEST_F(FilesTest, NewFileIsCreatedOnlyWhereNothingIs)
{
    const platform::FileHandle created = platform::createNewFile(path("new.zip").c_str());
    ASSERT_NE(created, platform::kNoFile);
    EXPECT_EQ(platform::openFileForReading(path("new.zip").c_str()), platform::kNoFile) << "held unshared";
    EXPECT_EQ(platform::createNewFile(path("new.zip").c_str()), platform::kNoFile) << "a second creation";
    ASSERT_TRUE(platform::writeFile(created, "new", 3));
    platform::closeFile(created);
    EXPECT_EQ(readFileBytes(file("new.zip")), "new");

    writeFileBytes(file("users.docx"), "the user's");
    fs::create_directory(m_folder.path() / "folder");
    for (const char* taken : {"users.docx", "folder", "aux.zip", "stream:x"}) {
        EXPECT_EQ(platform::createNewFile(path(taken).c_str()), platform::kNoFile) << taken;
    }
    EXPECT_EQ(readFileBytes(file("users.docx")), "the user's");
    std::error_code linkError;
    fs::create_symlink(file("users.docx"), file("link.zip"), linkError);
    if (!linkError) {
        EXPECT_EQ(platform::createNewFile(path("link.zip").c_str()), platform::kNoFile) << "a link is not followed";
        EXPECT_EQ(readFileBytes(file("users.docx")), "the user's");
    }
}

TEST_F(FilesTest, FileInUseIsToldFromOneKeptFromWritersOtherwise)
{
    writeFileBytes(file("held.dll"), "held");
    writeFileBytes(file("free.dll"), "free");
    fs::create_directory(m_folder.path() / "folder");
    ASSERT_TRUE(writeThroughLayer(path("locked.ini"), "kept", platform::kAttributeReadOnly));
    FileHolder holder(FileHolder::Mode::HoldOpen, file("held.dll"));
    FileHolder client(FileHolder::Mode::RunAs, file("client.exe"));
    ASSERT_TRUE(holder.ready() && client.ready());
    const struct {
        const char* name;
        bool inUse;
    } cases[] = {
        {"held.dll", true}, {"client.exe", true}, {"free.dll", false}, {"missing.dll", false},
        {"folder", false},  {"locked.ini", false}, {"aux.dll", false},
    };
    for (const auto& row : cases) EXPECT_EQ(platform::isFileInUse(path(row.name).c_str()), row.inUse) << row.name;
    EXPECT_EQ(readFileBytes(file("held.dll")), "held") << "asking changes nothing";
}

TEST_F(FilesTest, RunningExecutableCannotBeWrittenButCanBeMoved)
{
    FileHolder client(FileHolder::Mode::RunAs, file("client.exe"));
    ASSERT_TRUE(client.ready());
    EXPECT_FALSE(writeThroughLayer(path("client.exe"), "new"));
    EXPECT_TRUE(platform::moveFileReplacing(path("client.exe").c_str(), path("client.exe_old").c_str()));
    EXPECT_TRUE(writeThroughLayer(path("client.exe"), "new"));
    EXPECT_EQ(readFileBytes(file("client.exe")), "new");
}

TEST_F(FilesTest, ReadOnlyFileIsNotReplacedDeletedOrMovedOnto)
{
    ASSERT_TRUE(writeThroughLayer(path("locked.ini"), "kept", platform::kAttributeReadOnly));
    writeFileBytes(file("other.ini"), "other");
    EXPECT_FALSE(writeThroughLayer(path("locked.ini"), "new"));
    EXPECT_FALSE(platform::deleteFile(path("locked.ini").c_str()));
    EXPECT_FALSE(platform::moveFileReplacing(path("other.ini").c_str(), path("locked.ini").c_str()));
    EXPECT_EQ(readFileBytes(file("locked.ini")), "kept");
    EXPECT_TRUE(platform::moveFileReplacing(path("locked.ini").c_str(), path("moved.ini").c_str()))
        << "a read-only file itself can be renamed";
}

TEST_F(FilesTest, HiddenOrSystemFileIsReplacedOnlyByOneThatKeepsTheBits)
{
    const std::uint32_t hiddenSystem = platform::kAttributeHidden | platform::kAttributeSystem;
    ASSERT_TRUE(writeThroughLayer(path("desktop.ini"), "kept", hiddenSystem | platform::kAttributeArchive));
    const bool kept = platform::keepsHiddenAndSystemAttributes();
    EXPECT_EQ(writeThroughLayer(path("desktop.ini"), "new"), !kept);
    if (kept) {
        EXPECT_EQ(readFileBytes(file("desktop.ini")), "kept");
        EXPECT_TRUE(writeThroughLayer(path("desktop.ini"), "new", hiddenSystem));
        EXPECT_EQ(readFileBytes(file("desktop.ini")), "new");
    }
}

TEST_F(FilesTest, ProgramFilesFolderComesFromTheEnvironment)
{
    // Whatever the machine has: the folder is expanded, spaces and all. No other test reads it.
    static char setting[] = "ProgramFiles=D:\\Apps and Games";
    ASSERT_EQ(putenv(setting), 0);
    EXPECT_EQ(platform::programFilesFolder(), u"D:\\Apps and Games");
}

TEST_F(FilesTest, BothSeparatorsNameTheSameFile)
{
    ASSERT_TRUE(platform::createFolder(path("sub").c_str()));
    EXPECT_FALSE(platform::createFolder(path("sub").c_str())) << "exists already";
    const std::u16string backslashed = u16(m_folder.path().string()) + u"\\sub\\b.txt";
    ASSERT_TRUE(writeThroughLayer(backslashed, "b"));
    EXPECT_EQ(readFileBytes(file("sub/b.txt")), "b");
    EXPECT_EQ(platform::fileAttributes((u16(m_folder.path().string()) + u"\\sub").c_str()), platform::kAttributeDirectory);
    EXPECT_EQ(platform::fileAttributes(path("missing").c_str()), platform::kNoAttributes);
    EXPECT_TRUE(platform::deleteFile(backslashed.c_str()));
    EXPECT_FALSE(platform::deleteFile(backslashed.c_str())) << "already gone";
}

TEST_F(FilesTest, CreatesMissingParentFoldersWithEitherSeparator)
{
    const std::u16string nested = u16(m_folder.path().string()) + u"/a\\b/c";
    EXPECT_TRUE(platform::createFolders(nested.c_str()));
    EXPECT_EQ(platform::fileAttributes(path("a/b/c").c_str()), platform::kAttributeDirectory);
    EXPECT_TRUE(platform::createFolders(nested.c_str())) << "an existing folder is a success";
    EXPECT_TRUE(platform::createFolders(path("a/b/d/").c_str())) << "trailing separator";
    EXPECT_EQ(platform::fileAttributes(path("a/b/d").c_str()), platform::kAttributeDirectory);

    writeFileBytes(file("a/blocker"), "a file where a folder should be");
    EXPECT_FALSE(platform::createFolders(path("a/blocker").c_str()));
    EXPECT_FALSE(platform::createFolders(path("a/blocker/e/f").c_str()));
    EXPECT_EQ(readFileBytes(file("a/blocker")), "a file where a folder should be");
}

TEST(PlainPath, DevicesStreamsAndDroppedEndsAreNotPlain)
{
    const std::u16string plain[] = {
        u"C:\\Program Files (x86)\\Quenvik\\QuenvikClient.exe", u"/tmp/install/a.txt", u"C:", u"a/./b", u"..\\x",
        u"\\\\server\\share\\a.txt", u"console.txt", u"COM10.txt", u"LPT0", u"x.con", u"conx/aux_.txt", u"",
        u"COM\u2074.txt", u"LPT\u00B9x", u"CONIN", u"CONOUT$x", u"csi\u009B.txt", u"caf\u00E9",
        u".\\QuenvikClient.exe", u"a\\.\\b", u"\\\\.server\\share\\a.txt", u"\\\\server\\.\\a.txt",
    };
    const std::u16string notPlain[] = {
        u"CON", u"con", u"aux.txt", u"Nul.tar.gz", u"COM1", u"lpt9.log", u"PRN .txt", u"C:\\dir\\AUX\\x.txt",
        u"ab:c", u"x/a:b", u"C:\\dir\\file.txt:stream", u"dot.", u"space ", u"x/dot./y", u"x\\space \\y",
        u"COM\u00B9", u"com\u00B2.txt", u"LPT\u00B3.log", u"x/lpt\u00B9/y", u"CONIN$", u"conout$.txt", u"CONOUT$ .log",
        u"a<b", u"a>b", u"say\"hi\"", u"a|b", u"what?", u"star*.txt", u"tab\tname", u"x/\u0001/y", u"line\nfeed",
        u"escape\u001B", u"?:x", u"*:name", u"<:x", u"\u0001:x", u"1:x",
        u"\\\\.\\PhysicalDrive0", u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\Windows", u"//./C:/x.txt",
        u"\\\\?\\C:\\Quenvik\\QuenvikClient.exe", u"/\\.\\pipe\\name", u"\\/?/UNC/server/share", u"\\\\.", u"//?",
    };
    for (const std::u16string& path : plain) EXPECT_TRUE(platform::isPlainPath(path.c_str())) << platform::encodeUtf8(path);
    for (const std::u16string& path : notPlain) EXPECT_FALSE(platform::isPlainPath(path.c_str())) << platform::encodeUtf8(path);
}

// A link is itself to the layer, as it is to the Windows calls: its own attributes count, and a
// delete, a move or a replacement takes the link, never the file it names, here a read-only one.
TEST_F(FilesTest, ALinkIsActedOnItselfNotOnTheFileItNames)
{
    ASSERT_TRUE(writeThroughLayer(path("locked.ini"), "kept", platform::kAttributeReadOnly));
    using Call = bool (*)(const std::u16string& link, const std::u16string& other);
    const struct {
        const char* call;
        Call act;
        bool done;
    } cases[] = {
        {"fileAttributes, the link's own",
         [](const std::u16string& link, const std::u16string&) {
             const std::uint32_t mask = platform::kAttributeReparsePoint | platform::kAttributeReadOnly;
             return (platform::fileAttributes(link.c_str()) & mask) == platform::kAttributeReparsePoint;
         },
         true},
        {"deleteFile", [](const std::u16string& link, const std::u16string&) { return platform::deleteFile(link.c_str()); },
         true},
        {"moveFileReplacing onto it",
         [](const std::u16string& link, const std::u16string& other) {
             return platform::moveFileReplacing(other.c_str(), link.c_str());
         },
         true},
        {"moveFileReplacing it",
         [](const std::u16string& link, const std::u16string& other) {
             return platform::moveFileReplacing(link.c_str(), other.c_str()) &&
                    (platform::fileAttributes(other.c_str()) & platform::kAttributeReparsePoint) != 0;
         },
         true},
        {"createOutputFile",
         [](const std::u16string& link, const std::u16string&) {
             const platform::FileHandle output = platform::createOutputFile(link.c_str(), platform::kAttributeArchive);
             platform::closeFile(output);
             return output != platform::kNoFile;
         },
         false},
    };
    for (const auto& row : cases) {
        writeFileBytes(file("other.ini"), "other");
        {
            const PlantedLink link(LinkKind::FileSymbolicLink, file("locked.ini"), file("link.ini"));
            if (!link.failure().empty()) GTEST_SKIP() << link.failure();
            EXPECT_EQ(row.act(path("link.ini"), path("other.ini")), row.done) << row.call;
        }
        EXPECT_EQ(readFileBytes(file("locked.ini")), "kept") << row.call;
        EXPECT_EQ(platform::fileAttributes(path("locked.ini").c_str()) & platform::kAttributeReadOnly,
                  platform::kAttributeReadOnly)
            << row.call;
        fs::remove(file("link.ini"));
        fs::remove(file("other.ini"));
    }
}

TEST_F(FilesTest, AHardLinkedFileIsNotWritten)
{
    writeFileBytes(file("users.ini"), "the user's");
    const PlantedLink link(LinkKind::HardLink, file("users.ini"), file("link.ini"));
    ASSERT_EQ(link.failure(), "");
    EXPECT_FALSE(writeThroughLayer(path("link.ini"), "new"));
    EXPECT_EQ(readFileBytes(file("users.ini")), "the user's") << "neither written nor truncated";
}

// The install tree's calls below a base reached through a link: links above the base are the
// user's choice (a folder moved to another drive, a synchronised profile folder), followed as the
// path names them; a link to a folder shows as both.
TEST_F(FilesTest, LinksAboveTheInstallTreeAreFollowed)
{
    fs::create_directory(m_folder.path() / "elsewhere");
    const PlantedLink alias(LinkKind::FolderSymbolicLink, file("elsewhere"), file("alias"));
    if (!alias.failure().empty()) GTEST_SKIP() << alias.failure();
    const std::uint32_t folderLink = platform::kAttributeDirectory | platform::kAttributeReparsePoint;
    EXPECT_EQ(platform::fileAttributes(path("alias").c_str()) & folderLink, folderLink);
    EXPECT_TRUE(platform::createFolders(path("alias").c_str())) << "a folder, as far as paths go";

    const std::u16string base = path("alias/install");
    ASSERT_TRUE(platform::createFoldersBelow(base.c_str(), u"a\\b"));
    const platform::FileHandle output = platform::createOutputFileBelow(base.c_str(), u"a/b/c.dll", 0);
    ASSERT_NE(output, platform::kNoFile);
    EXPECT_TRUE(platform::writeFile(output, "c", 1));
    platform::closeFile(output);
    EXPECT_EQ(readFileBytes(file("elsewhere/install/a/b/c.dll")), "c");
    EXPECT_TRUE(platform::moveFileReplacingBelow(base.c_str(), u"a/b/c.dll", u"a\\b\\c.dll_old"));
    EXPECT_TRUE(platform::deleteFileBelow(base.c_str(), u"a/b/c.dll_old"));
    EXPECT_TRUE(fs::is_empty(file("elsewhere/install/a/b")));
}

// The same rules whether each call enters the tree afresh or one tree keeps the levels it entered
// from call to call.
TEST_F(FilesTest, TheInstallTreeIsOnlyEnteredDownwards)
{
    fs::create_directory(m_folder.path() / "install");
    writeFileBytes(file("install/blocker"), "a file where a folder should be");
    const std::u16string base = path("install") + u"/";
    const struct {
        const char16_t* relative;
        bool created;
    } cases[] = {
        {u"a/./b.txt", true},       {u"a//c.txt", true},           {u"../escaped.txt", false},
        {u"a/../../escaped.txt", false}, {u"a/../d.txt", false},   {u"a/", false},
        {u"a/.", false},            {u"", false},                  {u"blocker/e.txt", false},
        {u"a/aux.txt", false},      {u"dot./f.txt", false},        {u"a/g.txt", true},
    };
    for (const bool kept : {false, true}) {
        // Windows: the folders the tree holds cannot be removed until it goes.
        std::optional<platform::InstallTree> tree(std::in_place, base);
        for (const auto& row : cases) {
            const platform::FileHandle output = kept ? tree->createOutputFile(row.relative, 0)
                                                     : platform::createOutputFileBelow(base.c_str(), row.relative, 0);
            EXPECT_EQ(output != platform::kNoFile, row.created) << platform::encodeUtf8(row.relative) << " kept " << kept;
            platform::closeFile(output);
        }
        EXPECT_FALSE(fs::exists(file("escaped.txt")));
        EXPECT_TRUE(fs::exists(file("install/a/b.txt")) && fs::exists(file("install/a/c.txt")));
        EXPECT_FALSE(fs::exists(file("install/dot.")));
        EXPECT_FALSE(kept ? tree->createFolders(u"blocker/g") : platform::createFoldersBelow(base.c_str(), u"blocker/g"));
        EXPECT_FALSE(kept ? tree->createFolders(u"h/../..") : platform::createFoldersBelow(base.c_str(), u"h/../.."));
        EXPECT_TRUE(kept ? tree->createFolders(u"i/j/") : platform::createFoldersBelow(base.c_str(), u"i/j/"));
        EXPECT_TRUE(fs::is_directory(file("install/i/j")));
        tree.reset();
        fs::remove_all(file("install/i"));
    }
}

// A tree keeps the folders it entered for its next calls. What someone does to them in between
// leads no write out of the tree: a kept folder that could be renamed (POSIX; Windows holds it)
// and replaced by a link to another folder is not entered through the link, and a kept folder
// that was removed is made again.
TEST_F(FilesTest, AKeptInstallTreeFollowsNoLinkPutInPlaceOfItsFolders)
{
    fs::create_directories(m_folder.path() / "install");
    fs::create_directory(m_folder.path() / "outside");
    platform::InstallTree tree(path("install"));
    const auto write = [&tree](const char16_t* relative, const std::string& content) {
        const platform::FileHandle output = tree.createOutputFile(relative, platform::kAttributeArchive);
        if (output == platform::kNoFile) return false;
        const bool written = platform::writeFile(output, content.data(), static_cast<std::uint32_t>(content.size()));
        platform::closeFile(output);
        return written;
    };

    ASSERT_TRUE(write(u"a/first.txt", "1"));
    std::error_code renamed;
    fs::rename(file("install/a"), file("install/a_moved"), renamed);
    std::optional<PlantedLink> link;
    if (!renamed) {
        link.emplace(LinkKind::FolderSymbolicLink, file("outside"), file("install/a"));
        ASSERT_EQ(link->failure(), "");
    }
    EXPECT_TRUE(write(u"a/second.txt", "2"));
    EXPECT_TRUE(fs::is_empty(file("outside")));
    EXPECT_EQ(readFileBytes(file(renamed ? "install/a/second.txt" : "install/a_moved/second.txt")), "2")
        << "written to the folder the tree entered, wherever it is now";

    ASSERT_TRUE(write(u"b/c/first.txt", "1"));
    fs::remove(file("install/b/c/first.txt"));
    std::error_code removed;
    fs::remove(file("install/b/c"), removed);
    EXPECT_TRUE(write(u"b/c/second.txt", "2"));
    EXPECT_EQ(readFileBytes(file("install/b/c/second.txt")), "2");
}

// A kept folder left empty by one call and turned into a link to a folder outside before the next
// (a junction in place on Windows, where the tree holds it; elsewhere a link where it was): the
// next call makes nothing through it, neither a file nor a folder.
TEST_F(FilesTest, AKeptEmptyFolderTurnedIntoALinkHasNothingMadeThroughIt)
{
    fs::create_directories(m_folder.path() / "install");
    fs::create_directory(m_folder.path() / "outside");
    using Call = bool (*)(platform::InstallTree& tree);
    const struct {
        const char* call;
        Call act;
    } cases[] = {
        {"createOutputFile",
         [](platform::InstallTree& tree) {
             const platform::FileHandle output = tree.createOutputFile(u"empty/core.dll", platform::kAttributeArchive);
             platform::closeFile(output);
             return output != platform::kNoFile;
         }},
        {"createFolders", [](platform::InstallTree& tree) { return tree.createFolders(u"empty/inner/"); }},
    };
    platform::InstallTree tree(path("install"));
    for (const auto& row : cases) {
        ASSERT_TRUE(tree.createFolders(u"empty/")) << row.call;
        std::optional<PlantedLink> link;
        for (const LinkKind kind : {LinkKind::Junction, LinkKind::FolderSymbolicLink}) {
            link.emplace(kind, file("outside"), file("install/empty"));
            if (link->failure().empty()) break;
        }
        if (!link->failure().empty()) GTEST_SKIP() << link->failure();
        EXPECT_FALSE(row.act(tree)) << row.call;
        EXPECT_TRUE(fs::is_empty(file("outside"))) << row.call;
        link.reset();
        fs::remove(file("install/empty"));
    }
}

TEST_F(FilesTest, PathsThatAreNotPlainAreNeitherCreatedNorMovedTo)
{
    EXPECT_FALSE(writeThroughLayer(path("aux.txt"), "to a device on Windows"));
    EXPECT_FALSE(platform::createFolder(path("dot.").c_str()));
    EXPECT_FALSE(platform::createFolders(path("CON/inside").c_str()));
    ASSERT_TRUE(writeThroughLayer(path("a.txt"), "a"));
    EXPECT_FALSE(platform::moveFileReplacing(path("a.txt").c_str(), path("a.txt:stream").c_str()));
    EXPECT_FALSE(platform::moveFileReplacing(path("a.txt").c_str(), path("space ").c_str()));
    EXPECT_EQ(readFileBytes(file("a.txt")), "a");
    EXPECT_EQ(std::distance(test_support::fs::directory_iterator(m_folder.path()), {}), 1) << "only a.txt";
}

// The size of the file that an output file would replace, looked at as the tree's other calls look:
// below the base, following no link, creating nothing.
TEST_F(FilesTest, TheSizeAReplacedFileFreesIsOnlyAPlainFilesOwnBelowTheTree)
{
    fs::create_directories(m_folder.path() / "install" / "sub");
    fs::create_directories(m_folder.path() / "outside");
    writeFileBytes(file("install/client.exe"), std::string(5000, 'c'));
    writeFileBytes(file("install/sub/core.dll"), std::string(70000, 'd'));
    writeFileBytes(file("install/blocker"), "a file where a folder should be");
    writeFileBytes(file("install/dot."), "its dot dropped on Windows");
    writeFileBytes(file("outside/big.bin"), std::string(9000, 'b'));
    const struct {
        const char16_t* relative;
        std::uint64_t size;
    } cases[] = {
        {u"client.exe", 5000},   {u"sub/core.dll", 70000}, {u"sub\\core.dll", 70000}, {u"./sub//core.dll", 70000},
        {u"missing.txt", 0},     {u"sub", 0},              {u"blocker/x", 0},         {u"../outside/big.bin", 0},
        {u"dot.", 0},            {u"new/folder/a.txt", 0},
    };
    {
        // One tree for all, as it keeps the levels it entered from call to call.
        platform::InstallTree tree(path("install"));
        for (const auto& row : cases) {
            EXPECT_EQ(tree.replacedFileSize(row.relative), row.size) << platform::encodeUtf8(row.relative);
        }
    }
    EXPECT_FALSE(fs::exists(file("install/new"))) << "nothing created";
    EXPECT_EQ(platform::InstallTree(path("missing")).replacedFileSize(u"client.exe"), 0u);
    EXPECT_FALSE(fs::exists(file("missing")));

    const PlantedLink folderLink(LinkKind::FolderSymbolicLink, file("outside"), file("install/linked"));
    if (!folderLink.failure().empty()) GTEST_SKIP() << folderLink.failure();
    EXPECT_EQ(platform::InstallTree(path("install")).replacedFileSize(u"linked/big.bin"), 0u) << "not entered";
    const PlantedLink fileLink(LinkKind::FileSymbolicLink, file("outside/big.bin"), file("install/link.bin"));
    if (!fileLink.failure().empty()) GTEST_SKIP() << fileLink.failure();
    EXPECT_EQ(platform::InstallTree(path("install")).replacedFileSize(u"link.bin"), 0u) << "the link is replaced";
}

TEST_F(FilesTest, VolumeRoomIsWhatTheSystemShowsForTheFoldersVolume)
{
    platform::VolumeRoom room{};
    ASSERT_TRUE(platform::volumeRoom(u16(m_folder.path().string()).c_str(), &room));
    const std::uint64_t shown = fs::space(m_folder.path()).available;
    const std::uint64_t slack = std::uint64_t{256} << 20;  // others write to the same disk meanwhile
    EXPECT_LE(room.available, shown + slack);
    EXPECT_GE(room.available + slack, shown);
    EXPECT_TRUE(room.allocationUnit >= 512 && (room.allocationUnit & (room.allocationUnit - 1)) == 0)
        << room.allocationUnit;
    EXPECT_FALSE(platform::volumeRoom(path("missing").c_str(), &room));
}

TEST_F(FilesTest, SizeLeavesTheReadPositionAlone)
{
    writeFileBytes(file("data.bin"), "0123456789");
    const platform::FileHandle input = platform::openFileForReading(path("data.bin").c_str());
    ASSERT_NE(input, platform::kNoFile);
    ASSERT_TRUE(platform::seekFile(input, 4));
    std::uint32_t size = 0;
    ASSERT_TRUE(platform::fileSize(input, &size));
    EXPECT_EQ(size, 10u);
    char buffer[4] = {};
    std::uint32_t received = 0;
    ASSERT_TRUE(platform::readFile(input, buffer, 4, &received));
    EXPECT_EQ(std::string(buffer, received), "4567");
    platform::closeFile(input);
}

TEST_F(FilesTest, ReadsSeeksAndRefusesPositionsBeyondTwoGigabytes)
{
    writeFileBytes(file("data.bin"), "0123456789");
    const platform::FileHandle input = platform::openFileForReading(path("data.bin").c_str());
    ASSERT_NE(input, platform::kNoFile);
    std::uint32_t size = 0;
    ASSERT_TRUE(platform::fileSize(input, &size));
    EXPECT_EQ(size, 10u);
    char buffer[8] = {};
    std::uint32_t received = 0;
    ASSERT_TRUE(platform::seekFile(input, 6));
    ASSERT_TRUE(platform::readFile(input, buffer, 8, &received));
    EXPECT_EQ(std::string(buffer, received), "6789") << "short at the end, not a failure";
    EXPECT_TRUE(platform::seekFile(input, 0x7FFFFFFF));
    EXPECT_FALSE(platform::seekFile(input, 0x80000000));
    platform::closeFile(input);
    EXPECT_EQ(platform::openFileForReading(path("missing.bin").c_str()), platform::kNoFile);
    EXPECT_EQ(platform::openFileForReading(u16(m_folder.path().string()).c_str()), platform::kNoFile)
        << "a folder is not a file";
}

TEST_F(FilesTest, SetsAccessAndWriteTimes)
{
    const platform::FileHandle output = platform::createOutputFile(path("t.txt").c_str(), 0);
    ASSERT_NE(output, platform::kNoFile);
    const platform::FileTime written = platform::kUnixEpochFileTime + 1600000000ULL * 10000000ULL;
    EXPECT_TRUE(platform::setFileTimes(output, written, written, written));
    platform::closeFile(output);
    EXPECT_EQ(test_support::modificationTime(file("t.txt")), 1600000000);
}

}  // namespace
