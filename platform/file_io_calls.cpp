// The replaceable read, write and close calls shared by both back ends (see FileIoCalls).
#include "platform/files.h"

namespace platform {

FileIoCalls& fileIoCalls()
{
    static FileIoCalls calls{nativeReadFile, nativeWriteFile, nativeCloseFile};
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

bool closeFile(FileHandle file) { return file == kNoFile || fileIoCalls().close(file); }

}  // namespace platform
