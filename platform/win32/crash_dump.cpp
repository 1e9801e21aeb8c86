// The crash-dump writer of the Windows back end (see crash_dump.h).
#include "platform/crash_dump.h"

#include <windows.h>
#include <dbghelp.h>

namespace platform {
namespace {

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                                PMINIDUMP_EXCEPTION_INFORMATION,
                                                PMINIDUMP_USER_STREAM_INFORMATION,
                                                PMINIDUMP_CALLBACK_INFORMATION);

// Taken from System32's DbgHelp when the writer is installed: loading a library while crashing
// can hang on the loader lock, and once loaded, DbgHelp is what every later load by name finds
// (Wine's image helpers load it by name), never a DbgHelp.dll beside the installer.
MiniDumpWriteDumpFunction g_writeDump = nullptr;

// The thread writing the dump; 0 while none is.
volatile LONG g_dumpingThread = 0;

// DumpFile-YYYYMMDD-HHMMSS-PID.dmp, or with -N before the extension for the N-th try.
void composeName(wchar_t* name, const SYSTEMTIME& now, int attempt)
{
    const DWORD process = GetCurrentProcessId();
    if (attempt == 1) {
        wsprintfW(name, L"DumpFile-%04d%02d%02d-%02d%02d%02d-%lu.dmp", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, process);
    } else {
        wsprintfW(name, L"DumpFile-%04d%02d%02d-%02d%02d%02d-%lu-%d.dmp", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, process, attempt);
    }
}

// A new file for the dump in the current folder: never one that exists, nor one through a link
// planted at its name; the next free name when the first is taken.
HANDLE createDumpFile()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    for (int attempt = 1; attempt <= kMaxDumpNameAttempts; ++attempt) {
        wchar_t name[MAX_PATH] = {};
        composeName(name, now, attempt);
        const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Without a dump the process still ends: letting the faulting code run on would only repeat
// the fault and this filter.
LONG WINAPI writeCrashDump(EXCEPTION_POINTERS* exception)
{
    if (IsDebuggerPresent()) return EXCEPTION_CONTINUE_SEARCH;
    // One dump per process. Another thread faulting meanwhile waits for the first to end the
    // process; a fault while writing the dump ends it at once.
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    const LONG owner = InterlockedCompareExchange(&g_dumpingThread, self, 0);
    if (owner == self) return EXCEPTION_EXECUTE_HANDLER;
    if (owner != 0) Sleep(INFINITE);
    if (g_writeDump == nullptr) return EXCEPTION_EXECUTE_HANDLER;
    const HANDLE file = createDumpFile();
    if (file == INVALID_HANDLE_VALUE) return EXCEPTION_EXECUTE_HANDLER;
    MINIDUMP_EXCEPTION_INFORMATION record;
    record.ThreadId = GetCurrentThreadId();
    record.ExceptionPointers = exception;
    record.ClientPointers = FALSE;
    g_writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
                exception != nullptr ? &record : nullptr, nullptr, nullptr);
    CloseHandle(file);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installCrashDumpWriter()
{
    // From System32 only: a DbgHelp.dll beside the installer (in a Downloads folder) must not run.
    const HMODULE debugHelp = LoadLibraryExW(L"DbgHelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (debugHelp != nullptr) {
        g_writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
            reinterpret_cast<void*>(GetProcAddress(debugHelp, "MiniDumpWriteDump")));
    }
    SetUnhandledExceptionFilter(writeCrashDump);
}

}  // namespace platform
