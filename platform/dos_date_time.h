// Splitting and checking DOS date-times, shared by both back ends of file_time.h. Internal to
// platform/.
#pragma once

#include <cstdint>

namespace platform {

// The fields of a DOS date-time (date in the high 16 bits, time in the low 16 bits).
struct DosDateTimeFields {
    unsigned year, month, day, hour, minute, second;
};

// Splits a DOS date-time; false when the fields do not form a valid calendar time (month 0,
// 30 February, 29 February of a common year, second 60, ...).
bool splitDosDateTime(std::uint32_t dosDateTime, DosDateTimeFields* fields);

}  // namespace platform
