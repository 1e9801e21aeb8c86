// The program's arguments in the Windows back end, apart from the starting of programs so that a
// program that only reads its arguments loads no more than the C runtime for them: the shell's
// CommandLineToArgvW would load shell32 and the libraries it needs, which takes a command-line
// tool about as long to start again under Wine.
#include "platform/process.h"

namespace {

// The C runtime's own start-up information (its header for it is internal): newMode is what
// _set_new_mode takes, 0 by default.
struct StartupInformation {
    int newMode;
};

}  // namespace

// The C runtime's documented parse of the wide command line, as it gives a wide main() its
// arguments; the memory stays the runtime's.
extern "C" int __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment, int expandWildcards,
                              StartupInformation* startup);

namespace platform {

std::vector<std::u16string> commandLineArguments(int /*argc*/, char** /*argv*/)
{
    int count = 0;
    wchar_t** wideArguments = nullptr;
    wchar_t** environment = nullptr;
    StartupInformation startup{0};
    std::vector<std::u16string> arguments;
    if (__wgetmainargs(&count, &wideArguments, &environment, 0, &startup) < 0 || wideArguments == nullptr) {
        return arguments;
    }
    for (int k = 0; k < count; ++k) arguments.emplace_back(reinterpret_cast<const char16_t*>(wideArguments[k]));
    return arguments;
}

}  // namespace platform
