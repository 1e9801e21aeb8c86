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

// Without a dump the process still ends: letting the faulting code run on would only repeat
// the fault and this filter.
LONG WINAPI writeCrashDump(EXCEPTION_POINTERS* exception)
{
    if (IsDebuggerPresent()) return EXCEPTION_CONTINUE_SEARCH;
    // From System32 only: a DbgHelp.dll beside the installer (in a Downloads folder) must not run.
    const HMODULE debugHelp = LoadLibraryExW(L"DbgHelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (debugHelp == nullptr) return EXCEPTION_EXECUTE_HANDLER;
    const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
        reinterpret_cast<void*>(GetProcAddress(debugHelp, "MiniDumpWriteDump")));
    if (writeDump == nullptr) {
        FreeLibrary(debugHelp);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    wchar_t name[MAX_PATH] = {};
    SYSTEMTIME now;
    GetLocalTime(&now);
    wsprintfW(name, L"%s-%04d%02d%02d-%02d%02d%02d.dmp", L"DumpFile", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond);
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        FreeLibrary(debugHelp);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    MINIDUMP_EXCEPTION_INFORMATION record;
    record.ThreadId = GetCurrentThreadId();
    record.ExceptionPointers = exception;
    record.ClientPointers = FALSE;
    writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
              exception != nullptr ? &record : nullptr, nullptr, nullptr);
    CloseHandle(file);
    FreeLibrary(debugHelp);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installCrashDumpWriter() { SetUnhandledExceptionFilter(writeCrashDump); }

}  // namespace platform
