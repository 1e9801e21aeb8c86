// DOS date-time conversion of the Windows back end.
#include "platform/file_time.h"

#include "platform/dos_date_time.h"

#include <windows.h>

namespace platform {

bool dosDateTimeToFileTime(std::uint32_t dosDateTime, FileTime* utc)
{
    DosDateTimeFields split{};
    if (!splitDosDateTime(dosDateTime, &split)) return false;
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(split.year);
    fields.wMonth = static_cast<WORD>(split.month);
    fields.wDay = static_cast<WORD>(split.day);
    fields.wHour = static_cast<WORD>(split.hour);
    fields.wMinute = static_cast<WORD>(split.minute);
    fields.wSecond = static_cast<WORD>(split.second);
    FILETIME local;
    FILETIME converted;
    // The DOS fields are local time; the second call applies the offset from UTC in force now.
    if (!SystemTimeToFileTime(&fields, &local) || !LocalFileTimeToFileTime(&local, &converted)) {
        return false;
    }
    *utc = (FileTime{converted.dwHighDateTime} << 32) | converted.dwLowDateTime;
    return true;
}

}  // namespace platform
