// Starting the installed client: the program runs on its own in the given folder.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_support.h"

namespace {

using test_support::u16;

TEST(LaunchProgram, StartsTheProgramInItsFolderOrSaysItCannot)
{
    test_support::TempFolder folder;
    // Whichever way it starts (by a desktop shell where the system has one, or by this process).
    ASSERT_NE(platform::launchProgram(u16(QUENVIK_LAUNCHED_PROGRAM), u16(folder.path().string())),
              platform::LaunchRoute::NotStarted);
    // The program runs on its own: wait for the file it writes in its current folder.
    ASSERT_TRUE(test_support::waitForFile(folder.file("launched.txt")));

    EXPECT_EQ(platform::launchProgram(u16(folder.file("missing.exe")), u16(folder.path().string())),
              platform::LaunchRoute::NotStarted);
}

}  // namespace
