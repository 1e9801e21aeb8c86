// DOS date-time conversion of the POSIX back end, with the rules of the Windows calls it stands for.
#include "platform/file_time.h"

#include "platform/dos_date_time.h"
#include "platform/posix/native.h"

namespace platform {
namespace {

// Days from 1601-01-01 to a date of the proleptic Gregorian calendar (days from civil).
std::int64_t daysSince1601(unsigned year, unsigned month, unsigned day)
{
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = y / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t monthFromMarch = (month + 9) % 12;
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr std::int64_t kDaysFromYear0To1601 = 584694;  // 0000-03-01 to 1601-01-01
    return era * 146097 + dayOfEra - kDaysFromYear0To1601;
}

}  // namespace

bool dosDateTimeToFileTime(std::uint32_t dosDateTime, FileTime* utc)
{
    DosDateTimeFields fields{};
    if (!splitDosDateTime(dosDateTime, &fields)) return false;
    const std::int64_t localSeconds = daysSince1601(fields.year, fields.month, fields.day) * 86400 +
                                      fields.hour * 3600 + fields.minute * 60 + fields.second;
    *utc = static_cast<FileTime>(localSeconds - currentUtcOffset()) * 10000000ULL;
    return true;
}

}  // namespace platform
