// The replaceable read and write calls shared by both back ends (see FileIoCalls).
#include "platform/files.h"

namespace platform {

FileIoCalls& fileIoCalls()
{
    static FileIoCalls calls{nativeReadFile, nativeWriteFile};
    return calls;
}

bool readFile(FileHandle file, void* buffer, std::uint32_t length, std::uint32_t* received)
{
    return fileIoCalls().read(file, buffer, length, received);
}

bool writeFile(FileHandle file, const void* data, std::uint32_t length)
{
    return fileIoCalls().write(file, data, length);
}

}  // namespace platform
