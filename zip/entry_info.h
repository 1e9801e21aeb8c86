// How an entry's records become the caller's description: attributes and times. Internal to zip/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_time.h"

namespace zip {

// Win32 attribute bits from the external attributes of a central record: DOS bits for entries
// made on hosts that keep them (0 MS-DOS, 7 Macintosh, 11 NTFS, 14 VFAT), else a Unix mode in the
// high 16 bits.
std::uint32_t attributesFromExternal(std::uint16_t versionMadeBy, std::uint32_t externalAttributes);

struct EntryTimes {
    platform::FileTime access = 0;
    platform::FileTime creation = 0;
    platform::FileTime write = 0;
};

// The entry's times: its DOS date-time, local time (kZipInvalidDosTime when no calendar time),
// replaced by the times that the first "UT" block of the local extra field carries. Nothing
// outside the extra field, or outside the block, is read; a time cut short keeps the DOS value.
EntryTimes entryTimes(std::uint32_t dosDateTime, const std::uint8_t* extra, std::size_t extraLength);

}  // namespace zip
