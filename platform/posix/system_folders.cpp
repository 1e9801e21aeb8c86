// System folders of the POSIX back end.
#include "platform/system_folders.h"

#include <cstdlib>

#include "platform/posix/native.h"

namespace platform {

std::u16string programFilesFolder()
{
    const char* folder = std::getenv("ProgramFiles");
    return fromNativePath(folder != nullptr ? folder : "/opt");
}

}  // namespace platform
