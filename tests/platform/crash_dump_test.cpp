// The crash-dump writer in a real crashing process: a fault on the main thread, on a second
// thread or on several threads at once leaves one minidump in the current folder, a new file named
// after the local time and the process, and the process ends with the fault. Links planted at the
// names the dump would take are left alone, and so is the file they lead to.
#include <gtest/gtest.h>

#include <regex>

#include "platform/process.h"
#include "test_support.h"

namespace {

using test_support::fs::directory_iterator;
using test_support::readFileBytes;
using test_support::u16;

TEST(CrashDump, AFaultLeavesOneNewMinidumpAndEndsTheProcess)
{
    for (const char* mode : {"null", "divide", "thread-null", "threads-null"}) {
        SCOPED_TRACE(mode);
        test_support::TempFolder folder;
        test_support::TempFolder victimFolder;
        const std::string victim = victimFolder.file("victim.txt");
        test_support::writeFileBytes(victim, "a file of another user");
        // The crasher plants links to the victim at the first two names its dump could take.
        const int exitCode = platform::runProgram(
            u16(QUENVIK_CRASHER), {u16(mode), u16(folder.path().string()), u16(victim)}, {});
        EXPECT_NE(exitCode, 0) << "the process ends with the fault";

        std::vector<std::string> dumps;
        for (const auto& entry : directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (readFileBytes(entry.path().string()).compare(0, 4, "MDMP") == 0) {
                dumps.push_back(name);
            } else {
                EXPECT_TRUE(std::regex_match(name, std::regex(R"(DumpFile-\d{8}-\d{6}-\d+(-2)?\.dmp)")))
                    << name << " is not a planted link";
            }
        }
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(DumpFile-\d{8}-\d{6}-\d+-3\.dmp)"))) << dumps[0];
        EXPECT_EQ(readFileBytes(victim), "a file of another user");
    }
}

}  // namespace
