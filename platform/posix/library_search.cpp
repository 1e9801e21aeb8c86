// Where the process loads libraries from, in the POSIX back end (see library_search.h).
#include "platform/library_search.h"

namespace platform {

void loadLibrariesFromSystemFolderOnly() {}

}  // namespace platform
