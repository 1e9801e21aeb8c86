// The program's arguments in the POSIX back end: argv is UTF-8 here.
#include "platform/process.h"

#include "platform/posix/native.h"

namespace platform {

std::vector<std::u16string> commandLineArguments(int argc, char** argv)
{
    std::vector<std::u16string> arguments;
    for (int k = 0; k < argc; ++k) arguments.push_back(fromNativePath(argv[k]));
    return arguments;
}

}  // namespace platform
