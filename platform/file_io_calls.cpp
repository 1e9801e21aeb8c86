// The replaceable calls shared by both back ends: read, write and close (see FileIoCalls), and the
// room on a volume (see VolumeRoomCall).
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

VolumeRoomCall& volumeRoomCall()
{
    static VolumeRoomCall call = nativeVolumeRoom;
    return call;
}

bool volumeRoom(const char16_t* folder, VolumeRoom* room) { return volumeRoomCall()(folder, room); }

}  // namespace platform
