// Test helper: crashes on demand after installing the crash-dump writer, as the installer does.
//   crasher MODE FOLDER   MODE: null (write through a null pointer), abort, divide (integer
//                         division by zero), thread-null (the null write on a second thread);
//                         FOLDER becomes the current folder, where the dump goes.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/crash_dump.h"

namespace {

// Not inlined, so that a debugger's backtrace names it.
[[gnu::noinline]] void writeThroughNull(int* volatile target) { *target = 42; }

[[gnu::noinline]] int divideByZero(volatile int divisor) { return 100 / divisor; }

}  // namespace

int main(int argc, char** argv)
{
    platform::installCrashDumpWriter();
    if (argc != 3) return 64;
    std::filesystem::current_path(argv[2]);
    const char* mode = argv[1];
    if (std::strcmp(mode, "null") == 0) writeThroughNull(nullptr);
    if (std::strcmp(mode, "abort") == 0) std::abort();
    if (std::strcmp(mode, "divide") == 0) return divideByZero(0);
    if (std::strcmp(mode, "thread-null") == 0) std::thread([] { writeThroughNull(nullptr); }).join();
    return 0;
}
