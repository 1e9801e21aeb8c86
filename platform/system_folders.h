// Folders of the system that the installer builds its default paths on.
#pragma once

#include <string>

namespace platform {

// The program-files folder: "%ProgramFiles%" expanded by the system into a buffer of 260 units
// (unexpanded when the variable is missing, empty when it does not fit), as the installer has
// always done. POSIX: $ProgramFiles when set, else /opt.
std::u16string programFilesFolder();

}  // namespace platform
