// Conversions between the file layer's Windows-shaped values and what POSIX calls take.
#pragma once

#include <ctime>
#include <string>

#include "platform/file_time.h"

namespace platform {

// UTF-16 path to the UTF-8 path of the system, with "\\" turned into "/".
std::string nativePath(const char16_t* path);

// A UTF-8 path of the system to UTF-16.
std::u16string fromNativePath(const std::string& path);

// The local zone's offset from UTC now, in seconds east, daylight saving included.
long currentUtcOffset();

// A FileTime as seconds and nanoseconds since 1970; earlier times come out negative.
struct timespec toTimespec(FileTime time);

}  // namespace platform
