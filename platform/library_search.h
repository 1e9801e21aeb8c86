// Where the process loads libraries from.
#pragma once

namespace platform {

// From now on libraries that the process loads by name (LoadLibrary, delay-loaded imports) come
// from the system folder only, never from the program's own folder, the current folder or PATH:
// a DLL planted beside the installer (in a Downloads folder) must not run with its rights. Call it
// as the program's first step, before anything loads a library that is not a known DLL.
// Windows: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32). POSIX: nothing; the dynamic
// linker takes no libraries from a program's folder unless told to.
void loadLibrariesFromSystemFolderOnly();

}  // namespace platform
