// DOS date-time conversion of the POSIX back end, with the rules of the Windows calls it stands for.
#include "platform/file_time.h"

#include <ctime>

namespace platform {
namespace {

bool isLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(unsigned year, unsigned month)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
std::uint64_t daysSince1601(unsigned year, unsigned month, unsigned day)
{
    const std::uint64_t yearsBefore = year - 1601;
    std::uint64_t days = yearsBefore * 365 + yearsBefore / 4 - yearsBefore / 100 + yearsBefore / 400;
    for (unsigned m = 1; m < month; ++m) days += daysInMonth(year, m);
    return days + day - 1;
}

// The local zone's offset from UTC now, in seconds east, daylight saving included.
long currentUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace

bool dosDateTimeToFileTime(std::uint32_t dosDateTime, FileTime* utc)
{
    const unsigned date = dosDateTime >> 16;
    const unsigned time = dosDateTime & 0xFFFF;
    const unsigned year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 0xF;
    const unsigned day = date & 0x1F;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3F;
    const unsigned second = 2 * (time & 0x1F);
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    const std::int64_t localSeconds =
        static_cast<std::int64_t>(daysSince1601(year, month, day) * 86400) + hour * 3600 +
        minute * 60 + second;
    *utc = static_cast<FileTime>(localSeconds - currentUtcOffset()) * 10000000ULL;
    return true;
}

}  // namespace platform
