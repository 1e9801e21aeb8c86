// Path and time conversions of the POSIX back end.
#include "platform/posix/native.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/text.h"

namespace platform {

std::string nativePath(const char16_t* path)
{
    std::string native = encodeUtf8(path);
    for (char& unit : native) {
        if (unit == '\\') unit = '/';
    }
    return native;
}

std::u16string fromNativePath(const std::string& path)
{
    std::vector<char16_t> wide(path.size() + 1);
    decodeUtf8(path.c_str(), wide.data(), wide.size());
    return wide.data();
}

struct timespec toTimespec(FileTime time)
{
    constexpr long long kTicksPerSecond = 10000000;
    const long long sinceEpoch = static_cast<long long>(time - kUnixEpochFileTime);
    long long seconds = sinceEpoch / kTicksPerSecond;
    long long ticks = sinceEpoch % kTicksPerSecond;
    if (ticks < 0) {
        ticks += kTicksPerSecond;
        seconds -= 1;
    }
    struct timespec converted {};
    converted.tv_sec = static_cast<time_t>(seconds);
    converted.tv_nsec = static_cast<long>(ticks * 100);
    return converted;
}

long currentUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace platform
