// DOS date-times become UTC with the zone's current offset (the tests run three hours east of UTC),
// and impossible dates are refused.
#include <gtest/gtest.h>

#include "platform/file_time.h"

namespace {

std::uint32_t dosDateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second)
{
    const unsigned date = (year - 1980) << 9 | month << 5 | day;
    const unsigned time = hour << 11 | minute << 5 | second / 2;
    return date << 16 | time;
}

platform::FileTime fromUnix(std::int64_t seconds)
{
    return platform::kUnixEpochFileTime + static_cast<platform::FileTime>(seconds) * 10000000ULL;
}

TEST(DosDateTime, ConvertsLocalTimeToUtc)
{
    struct Case {
        const char* what;
        std::uint32_t dos;
        std::int64_t unixUtc;
    };
    const Case cases[] = {
        {"leap day, local 12:34:56 is 09:34:56 UTC", dosDateTime(2024, 2, 29, 12, 34, 56), 1709199296},
        {"first DOS date", dosDateTime(1980, 1, 1, 3, 0, 0), 315532800},
        {"last DOS date", dosDateTime(2107, 12, 31, 23, 59, 58), 4354808398},
        {"across midnight backwards", dosDateTime(2000, 3, 1, 1, 0, 0), 951861600},
    };
    for (const Case& c : cases) {
        platform::FileTime utc = 0;
        ASSERT_TRUE(platform::dosDateTimeToFileTime(c.dos, &utc)) << c.what;
        EXPECT_EQ(utc, fromUnix(c.unixUtc)) << c.what;
    }
}

TEST(DosDateTime, RefusesTimesThatAreNoCalendarTime)
{
    struct Case {
        const char* what;
        std::uint32_t dos;
    };
    const Case cases[] = {
        {"all zero", 0},
        {"month 13", dosDateTime(2020, 13, 1, 0, 0, 0)},
        {"day 0", dosDateTime(2020, 5, 0, 0, 0, 0)},
        {"30 February", dosDateTime(2024, 2, 30, 0, 0, 0)},
        {"29 February of a common year", dosDateTime(2023, 2, 29, 0, 0, 0)},
        {"31 April", dosDateTime(2020, 4, 31, 0, 0, 0)},
        {"hour 24", dosDateTime(2020, 5, 1, 24, 0, 0)},
        {"minute 60", dosDateTime(2020, 5, 1, 0, 60, 0)},
        {"second 60", dosDateTime(2020, 5, 1, 0, 0, 60)},
    };
    for (const Case& c : cases) {
        platform::FileTime utc = 42;
        EXPECT_FALSE(platform::dosDateTimeToFileTime(c.dos, &utc)) << c.what;
        EXPECT_EQ(utc, 42u) << c.what << ": the output stays untouched";
    }
}

}  // namespace
