// Starting the installed client: the program runs on its own in the given folder.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_support.h"

namespace {

using test_support::u16;

TEST(LaunchProgram, StartsTheProgramInItsFolderOrSaysItCannot)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(platform::launchProgram(u16(QUENVIK_LAUNCHED_PROGRAM), u16(folder.path().string())));
    // The program runs on its own: wait for the file it writes in its current folder.
    ASSERT_TRUE(test_support::waitForFile(folder.file("launched.txt")));

    EXPECT_FALSE(platform::launchProgram(u16(folder.file("missing.exe")), u16(folder.path().string())));
}

}  // namespace
