// Splitting and checking DOS date-times, shared by both back ends: the Windows conversion under
// Wine accepts 29 February of common years, so the calendar is checked here once for both.
#include "platform/dos_date_time.h"

namespace platform {
namespace {

bool isLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(unsigned year, unsigned month)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool splitDosDateTime(std::uint32_t dosDateTime, DosDateTimeFields* fields)
{
    const unsigned date = dosDateTime >> 16;
    const unsigned time = dosDateTime & 0xFFFF;
    DosDateTimeFields split{1980 + (date >> 9), (date >> 5) & 0xF, date & 0x1F,
                            time >> 11,         (time >> 5) & 0x3F, 2 * (time & 0x1F)};
    if (split.month < 1 || split.month > 12 || split.day < 1 ||
        split.day > daysInMonth(split.year, split.month) || split.hour > 23 || split.minute > 59 ||
        split.second > 59) {
        return false;
    }
    *fields = split;
    return true;
}

}  // namespace platform
