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

// Starts an installed program on its own, with workingFolder as its current folder, as the
// installer starts the client: Windows: ShellExecuteW with no owner window, the verb "open", the
// quoted path, an empty parameter string, the folder and SW_SHOWNORMAL; POSIX: the file itself in
// a session of its own. false when it could not be started.
bool launchProgram(const std::u16string& program, const std::u16string& workingFolder);

// Starts program with arguments and returns at once; false when it could not be started. The
// program runs on its own; POSIX leaves it to be reaped when this process ends.
bool startProgram(const std::u16string& program, const std::vector<std::u16string>& arguments);

}  // namespace platform
