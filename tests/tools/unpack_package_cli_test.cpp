// The command-line unpacker, run as a program: its output and exit codes.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_support.h"

namespace {

using test_support::fixtureArchive;
using test_support::readFileBytes;
using test_support::TempFolder;
using test_support::u16;

int runUnpacker(const TempFolder& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::u16string> wideArguments;
    for (const std::string& argument : arguments) wideArguments.push_back(u16(argument));
    return platform::runProgram(u16(QUENVIK_UNPACK_PACKAGE), wideArguments, u16(folder.file("log.txt")));
}

TEST(UnpackPackageTool, UnpacksAndReportsEachEntry)
{
    TempFolder folder;
    EXPECT_EQ(runUnpacker(folder, {fixtureArchive("update-package"), folder.file("out/deeper")}), 0);
    EXPECT_EQ(readFileBytes(folder.file("out/deeper/plugins/core.dll")), "new library");
    EXPECT_EQ(readFileBytes(folder.file("log.txt")),
              "1/4 QuenvikClient.exe: ok\n2/4 plugins/: ok\n3/4 plugins/core.dll: ok\n4/4 readme.txt: ok\n");
}

TEST(UnpackPackageTool, ExitCodesTellWhatFailed)
{
    TempFolder folder;
    EXPECT_EQ(runUnpacker(folder, {fixtureArchive("deflate-corrupt-late"), folder.file("out")}), 1);
    EXPECT_EQ(readFileBytes(folder.file("log.txt")), "1/1 log.txt: damaged data\n");
    test_support::writeFileBytes(folder.file("text.zip"), "no archive");
    EXPECT_EQ(runUnpacker(folder, {folder.file("text.zip"), folder.file("out")}), 2);
    EXPECT_EQ(runUnpacker(folder, {}), 64) << "usage";
}

TEST(UnpackPackageTool, ControlCharactersInNamesAreEscaped)
{
    TempFolder folder;
    runUnpacker(folder, {fixtureArchive("control-characters"), folder.file("out")});
    const std::string log = readFileBytes(folder.file("log.txt"));
    // Both back ends refuse such a name, as Windows does: only the printed name matters here.
    EXPECT_EQ(log.rfind("1/1 evil\\x1B[2Jname\\x0A\\x9B.txt: ", 0), 0u) << log;
    EXPECT_EQ(log.find_first_of("\x1b\x9b"), std::string::npos);
    EXPECT_EQ(log.find('\n'), log.size() - 1);
}

}  // namespace
