// Where the process loads libraries from, in the Windows back end (see library_search.h).
#include "platform/library_search.h"

#include <windows.h>

namespace platform {

void loadLibrariesFromSystemFolderOnly() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace platform
