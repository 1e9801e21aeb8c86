// Test helper: crashes on demand after installing the crash-dump writer, as the installer does.
//   crasher MODE FOLDER [VICTIM]
//     MODE: null (write through a null pointer), abort, divide (integer division by zero),
//     thread-null (the null write on a second thread), threads-null (on four threads at once);
//     FOLDER becomes the current folder, where the dump goes. With VICTIM, links to that file are
//     planted first at the first two names the dump could take in the next seconds, as another
//     user of the folder could: a symbolic link at the first (a hard link where symbolic links
//     cannot be made), a hard link at the second.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_dump.h"

namespace {

namespace fs = std::filesystem;

// Not inlined, so that a debugger's backtrace names it.
[[gnu::noinline]] void writeThroughNull(int* volatile target) { *target = 42; }

[[gnu::noinline]] int divideByZero(volatile int divisor) { return 100 / divisor; }

std::string dumpName(std::time_t when, int attempt)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&when));
    const std::string suffix = attempt > 1 ? "-" + std::to_string(attempt) : "";
    return "DumpFile-" + std::string(stamp) + "-" + std::to_string(getpid()) + suffix + ".dmp";
}

void plantLinks(const fs::path& victim)
{
    const std::time_t now = std::time(nullptr);
    for (int second = -1; second < 20; ++second) {
        const std::string first = dumpName(now + second, 1);
        std::error_code error;
        fs::create_symlink(victim, first, error);
        if (error) fs::create_hard_link(victim, first);
        fs::create_hard_link(victim, dumpName(now + second, 2));
    }
}

void faultOnThreads(int count)
{
    std::vector<std::thread> threads;
    for (int k = 0; k < count; ++k) threads.emplace_back([] { writeThroughNull(nullptr); });
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv)
{
    platform::installCrashDumpWriter();
    if (argc != 3 && argc != 4) return 64;
    const fs::path victim = argc == 4 ? fs::absolute(argv[3]) : fs::path();
    fs::current_path(argv[2]);
    if (!victim.empty()) plantLinks(victim);
    const char* mode = argv[1];
    if (std::strcmp(mode, "null") == 0) writeThroughNull(nullptr);
    if (std::strcmp(mode, "abort") == 0) std::abort();
    if (std::strcmp(mode, "divide") == 0) return divideByZero(0);
    if (std::strcmp(mode, "thread-null") == 0) faultOnThreads(1);
    if (std::strcmp(mode, "threads-null") == 0) faultOnThreads(4);
    return 0;
}
