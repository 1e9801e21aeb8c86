// Processes: a program's own arguments, and the programs it starts.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's arguments, the program name first, as UTF-16. Windows takes them from the wide
// command line (argc and argv are then unused, since they are in the ANSI code page); POSIX
// decodes argv as UTF-8.
std::vector<std::u16string> commandLineArguments(int argc, char** argv);

// Runs program with arguments (the program name is added first) and waits for it to end. Its
// standard output goes to outputFile, created or replaced, unless that is empty. Returns its exit
// code, or -1 when it could not be started or did not exit normally.
int runProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& outputFile);

// How launchProgram started a program, if it did.
enum class LaunchRoute {
    NotStarted,
    UserShell,  // by the shell of the logged-on user, with that user's ordinary rights
    Direct,     // by this process itself, with this process's rights
};

// Starts an installed program on its own, with workingFolder as its current folder, as the
// installer starts the client.
// Windows: an elevated installer must not hand its administrator rights to the program, so the
// program is started by the shell of the logged-on user: the desktop's shell view, found through
// IShellWindows::FindWindowSW, gives its IShellDispatch2, whose ShellExecute runs in Explorer
// ("open", the path, no parameters, the folder, SW_SHOWNORMAL) and returns once Explorer has
// started it. Only where no such shell can be reached (no shell window is registered, as with
// another shell than Explorer, while Explorer restarts, or under Wine without a desktop; or the
// desktop's view lacks one of these interfaces) does this process start it itself: ShellExecuteW
// with no owner window, the verb "open", the quoted path, an empty parameter string, the folder and
// SW_SHOWNORMAL. When the shell was reached but refused, the program is not started.
// POSIX: the file itself, in a session of its own (always Direct).
LaunchRoute launchProgram(const std::u16string& program, const std::u16string& workingFolder);

// Starts program with arguments and returns at once; false when it could not be started. The
// program runs on its own; POSIX leaves it to be reaped when this process ends.
bool startProgram(const std::u16string& program, const std::vector<std::u16string>& arguments);

}  // namespace platform
