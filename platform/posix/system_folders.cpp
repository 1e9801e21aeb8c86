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

std::u16string absolutePathRoot(const std::u16string& path)
{
    if (path.empty() || (path[0] != u'/' && path[0] != u'\\')) return {};
    return path.substr(0, 1);
}

}  // namespace platform
