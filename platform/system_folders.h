// Folders of the system that the installer builds its default paths on, and the roots that a path
// can start from.
#pragma once

#include <string>

namespace platform {

// The program-files folder: "%ProgramFiles%" expanded by the system into a buffer of 260 units
// (unexpanded when the variable is missing, empty when it does not fit), as the installer has
// always done. POSIX: $ProgramFiles when set, else /opt.
std::u16string programFilesFolder();

// The root that path starts from when path names the same place whatever the process's current
// folder and drive, with a separator at its end ("\\" and "/" both separate); empty otherwise.
// Windows: a drive ("C:\\" of "C:\\Games"), or a share ("\\\\server\\share\\" of
// "\\\\server\\share\\Games", and of "\\\\server\\share" itself); empty for a relative path, for
// "C:Games" and "\\Games", which Windows reads against the current folder of drive C: or against
// the current drive, and for the namespaces of devices ("\\\\.\\", "\\\\?\\"). POSIX: "/" (or
// "\\") for a path that starts with a separator.
std::u16string absolutePathRoot(const std::u16string& path);

}  // namespace platform
