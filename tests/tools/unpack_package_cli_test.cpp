// The command-line unpacker, run as a program: its output and exit codes.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using test_support::makeFixtureArchive;
using test_support::readFileBytes;
using test_support::runCommand;
using test_support::shellQuote;
using test_support::TempFolder;

int runUnpacker(const TempFolder& folder, const std::string& archive)
{
    return runCommand(shellQuote(QUENVIK_UNPACK_PACKAGE) + " " + shellQuote(folder.file(archive)) + " " +
                      shellQuote(folder.file("out/deeper")) + " > " + shellQuote(folder.file("log.txt")));
}

TEST(UnpackPackageTool, UnpacksAndReportsEachEntry)
{
    TempFolder folder;
    makeFixtureArchive("update-package", folder.file("a.zip"));
    EXPECT_EQ(runUnpacker(folder, "a.zip"), 0);
    EXPECT_EQ(readFileBytes(folder.file("out/deeper/plugins/core.dll")), "new library");
    EXPECT_EQ(readFileBytes(folder.file("log.txt")),
              "1/4 QuenvikClient.exe: ok\n2/4 plugins/: ok\n3/4 plugins/core.dll: ok\n4/4 readme.txt: ok\n");
}

TEST(UnpackPackageTool, ExitCodesTellWhatFailed)
{
    TempFolder folder;
    makeFixtureArchive("deflate-corrupt-late", folder.file("damaged.zip"));
    EXPECT_EQ(runUnpacker(folder, "damaged.zip"), 1);
    EXPECT_EQ(readFileBytes(folder.file("log.txt")), "1/1 log.txt: damaged data (second attempt)\n");
    test_support::writeFileBytes(folder.file("text.zip"), "no archive");
    EXPECT_EQ(runUnpacker(folder, "text.zip"), 2);
    EXPECT_EQ(runCommand(shellQuote(QUENVIK_UNPACK_PACKAGE) + " 2> /dev/null"), 64);
}

}  // namespace
