// System folders of the Windows back end.
#include "platform/system_folders.h"

#include <windows.h>

namespace platform {

std::u16string programFilesFolder()
{
    wchar_t folder[MAX_PATH] = {};
    // The result is not checked: a failure leaves the zero-filled buffer empty.
    ExpandEnvironmentStringsW(L"%ProgramFiles%", folder, MAX_PATH);
    return reinterpret_cast<const char16_t*>(folder);
}

}  // namespace platform
