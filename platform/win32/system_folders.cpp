// System folders of the Windows back end.
#include "platform/system_folders.h"

#include <windows.h>

namespace platform {
namespace {

bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool isAsciiLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }

// "\\\\server\\share\\" of a path that starts with two separators; empty when the server or the
// share is missing, or when "." or "?" in place of the server opens a namespace of devices.
std::u16string shareRoot(const std::u16string& path)
{
    const std::size_t serverEnd = path.find_first_of(u"\\/", 2);
    if (serverEnd == std::u16string::npos || serverEnd == 2) return {};
    const std::u16string server = path.substr(2, serverEnd - 2);
    if (server == u"." || server == u"?") return {};
    const std::size_t shareEnd = path.find_first_of(u"\\/", serverEnd + 1);
    if (shareEnd == serverEnd + 1 || serverEnd + 1 == path.size()) return {};
    if (shareEnd == std::u16string::npos) return path + path[serverEnd];
    return path.substr(0, shareEnd + 1);
}

}  // namespace

std::u16string programFilesFolder()
{
    wchar_t folder[MAX_PATH] = {};
    // The result is not checked: a failure leaves the zero-filled buffer empty.
    ExpandEnvironmentStringsW(L"%ProgramFiles%", folder, MAX_PATH);
    return reinterpret_cast<const char16_t*>(folder);
}

std::u16string absolutePathRoot(const std::u16string& path)
{
    if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == u':' && isSeparator(path[2])) return path.substr(0, 3);
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return shareRoot(path);
    return {};
}

}  // namespace platform
