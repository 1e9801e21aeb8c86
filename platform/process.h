// What a command-line program learns from its process.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's arguments, the program name first, as UTF-16. Windows takes them from the wide
// command line (argc and argv are then unused, since they are in the ANSI code page); POSIX
// decodes argv as UTF-8.
std::vector<std::u16string> commandLineArguments(int argc, char** argv);

}  // namespace platform
