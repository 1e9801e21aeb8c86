// What the POSIX stand-in's minidumps are for: a debugger on Linux reads them and shows where the
// process crashed. And a process that a debugger traces leaves no dump: the fault goes to it.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_support.h"

namespace {

using test_support::fs::directory_iterator;
using test_support::u16;

std::string onlyDump(const test_support::TempFolder& folder)
{
    std::string found;
    for (const auto& entry : directory_iterator(folder.path())) found = entry.path().string();
    return found;
}

TEST(CrashDumpPosix, LldbShowsTheFunctionThatCrashed)
{
    for (const char* mode : {"null", "thread-null", "abort"}) {
        SCOPED_TRACE(mode);
        test_support::TempFolder folder;
        platform::runProgram(u16(QUENVIK_CRASHER), {u16(mode), u16(folder.path().string())}, {});
        const std::string dump = onlyDump(folder);
        ASSERT_FALSE(dump.empty());
        // Debian's lldb 14 looks for its Python module in the wrong folder; the path is set for
        // lldb alone.
        const int debugger = platform::runProgram(
            u"/usr/bin/env",
            {u"PYTHONPATH=/usr/lib/llvm-14/lib/python3.11/dist-packages", u"/usr/bin/lldb", u"--batch",
             u16(QUENVIK_CRASHER), u"-c", u16(dump), u"-o", u"bt"},
            u16(folder.file("backtrace.txt")));
        ASSERT_EQ(debugger, 0);
        const std::string backtrace = test_support::readFileBytes(folder.file("backtrace.txt"));
        const char* expected = std::string(mode) == "abort" ? "main" : "writeThroughNull";
        EXPECT_NE(backtrace.find(std::string("test_crasher`") + (std::string(mode) == "abort" ? "" : "(anonymous namespace)::") + expected),
                  std::string::npos)
            << backtrace;
    }
}

TEST(CrashDumpPosix, NoDumpUnderADebugger)
{
    test_support::TempFolder folder;
    test_support::TempFolder traceFolder;
    // strace traces the process and passes the fault on, so the handler runs and sees the tracer.
    const int exitCode = platform::runProgram(u"/usr/bin/strace",
                                              {u"-o", u16(traceFolder.file("trace.txt")), u16(QUENVIK_CRASHER),
                                               u"null", u16(folder.path().string())},
                                              {});
    EXPECT_NE(exitCode, 0);
    // The crasher did run under the tracer and fault; without this, a tracer that cannot start
    // would pass the test too.
    EXPECT_NE(test_support::readFileBytes(traceFolder.file("trace.txt")).find("SIGSEGV"), std::string::npos);
    EXPECT_TRUE(onlyDump(folder).empty());
}

}  // namespace
