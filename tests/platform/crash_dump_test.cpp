// The crash-dump writer in a real crashing process: a fault on the main thread or on a second
// thread leaves one minidump named after the local time in the current folder, replacing a file of
// that name, and the process ends with the fault.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>

#include "platform/process.h"
#include "test_support.h"

namespace {

using test_support::fs::directory_iterator;
using test_support::readFileBytes;
using test_support::u16;

std::string dumpName(std::time_t when)
{
    char name[64];
    std::strftime(name, sizeof name, "DumpFile-%Y%m%d-%H%M%S.dmp", std::localtime(&when));
    return name;
}

TEST(CrashDump, AFaultLeavesOneMinidumpAndEndsTheProcess)
{
    for (const char* mode : {"null", "divide", "thread-null"}) {
        SCOPED_TRACE(mode);
        test_support::TempFolder folder;
        // Files of the names the next seconds would give: the dump replaces one of them.
        std::set<std::string> earlierFiles;
        const std::time_t now = std::time(nullptr);
        for (int second = -1; second < 20; ++second) {
            earlierFiles.insert(dumpName(now + second));
            test_support::writeFileBytes(folder.file(dumpName(now + second)), "an earlier run's dump");
        }
        const int exitCode = platform::runProgram(u16(QUENVIK_CRASHER), {u16(mode), u16(folder.path().string())}, {});
        EXPECT_NE(exitCode, 0) << "the process ends with the fault";

        std::vector<std::string> dumps;
        for (const auto& entry : directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(DumpFile-\d{8}-\d{6}\.dmp)"))) << name;
            if (readFileBytes(entry.path().string()).compare(0, 4, "MDMP") == 0) dumps.push_back(name);
        }
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(earlierFiles.count(dumps[0]), 1u) << dumps[0] << " replaced the file of that name";
    }
}

}  // namespace
