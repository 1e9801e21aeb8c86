// Starting the installed client: the program runs on its own in the given folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "test_support.h"

namespace {

using test_support::u16;

TEST(LaunchProgram, StartsTheProgramInItsFolderOrSaysItCannot)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(platform::launchProgram(u16(QUENVIK_LAUNCHED_PROGRAM), u16(folder.path().string())));
    // The program runs on its own: wait for the file it writes in its current folder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!test_support::fs::exists(folder.file("launched.txt")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(test_support::fs::exists(folder.file("launched.txt")));

    EXPECT_FALSE(platform::launchProgram(u16(folder.file("missing.exe")), u16(folder.path().string())));
}

}  // namespace
