// Test helper: starts a program as the installer starts its client, with library loading confined
// as in the installer, and prints how.
//   launcher PROGRAM FOLDER MARK   prints UserShell, Direct or NotStarted, then waits for the file
//                                  MARK in FOLDER, so that a program it started itself still finds
//                                  its parent running; exits 0 when the program was started.
#include <cstdio>

#include "platform/library_search.h"
#include "platform/process.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

const char* routeName(platform::LaunchRoute route)
{
    switch (route) {
    case platform::LaunchRoute::UserShell:
        return "UserShell";
    case platform::LaunchRoute::Direct:
        return "Direct";
    case platform::LaunchRoute::NotStarted:
        break;
    }
    return "NotStarted";
}

}  // namespace

int main(int argc, char** argv)
{
    platform::loadLibrariesFromSystemFolderOnly();
    const std::vector<std::u16string> arguments = platform::commandLineArguments(argc, argv);
    if (arguments.size() != 4) return 64;
    const platform::LaunchRoute route = platform::launchProgram(arguments[1], arguments[2]);
    std::puts(routeName(route));
    std::fflush(stdout);
    if (route == platform::LaunchRoute::NotStarted) return 1;
    return test_support::waitForFile(platform::encodeUtf8(arguments[2] + u"/" + arguments[3])) ? 0 : 2;
}
