// File times as Windows keeps them, and the conversion of the local DOS date-time that archives carry.
#pragma once

#include <cstdint>

namespace platform {

// 100-nanosecond intervals since 1601-01-01 00:00 UTC (the value of a Windows FILETIME).
using FileTime = std::uint64_t;

// FileTime of 1970-01-01 00:00 UTC.
inline constexpr FileTime kUnixEpochFileTime = 116444736000000000ULL;

// Turns a DOS date-time (date in the high 16 bits, time in the low 16 bits, local time) into UTC.
// Local time becomes UTC with the offset from UTC in force now, not the one at that date, as the
// Windows conversion does; both back ends agree on that. false when the fields do not form a valid
// calendar time (month 0, 30 February, second 60, ...); *utc is then unchanged.
bool dosDateTimeToFileTime(std::uint32_t dosDateTime, FileTime* utc);

}  // namespace platform
