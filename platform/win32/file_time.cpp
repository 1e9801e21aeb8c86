// DOS date-time conversion of the Windows back end.
#include "platform/file_time.h"

#include <windows.h>

namespace platform {

bool dosDateTimeToFileTime(std::uint32_t dosDateTime, FileTime* utc)
{
    const WORD date = static_cast<WORD>(dosDateTime >> 16);
    const WORD time = static_cast<WORD>(dosDateTime & 0xFFFF);
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(1980 + (date >> 9));
    fields.wMonth = static_cast<WORD>((date >> 5) & 0xF);
    fields.wDay = static_cast<WORD>(date & 0x1F);
    fields.wHour = static_cast<WORD>(time >> 11);
    fields.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
    fields.wSecond = static_cast<WORD>(2 * (time & 0x1F));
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
