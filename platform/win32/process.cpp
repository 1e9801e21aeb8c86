// Command-line arguments of the Windows back end, from the wide command line.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

std::vector<std::u16string> commandLineArguments(int /*argc*/, char** /*argv*/)
{
    std::vector<std::u16string> arguments;
    int count = 0;
    wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wideArguments == nullptr) return arguments;
    for (int k = 0; k < count; ++k) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(wideArguments[k]));
    }
    LocalFree(wideArguments);
    return arguments;
}

}  // namespace platform
