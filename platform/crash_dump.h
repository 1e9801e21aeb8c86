// The crash-dump writer: when the process faults, a minidump of it goes into the current folder
// as DumpFile-YYYYMMDD-HHMMSS.dmp (local time; an existing file of that name is replaced), and
// the process ends. Nothing is written while a debugger is attached: the fault goes to it.
//
// Windows: a top-level exception filter with DbgHelp's MiniDumpWriteDump (data segments), DbgHelp
// loaded at the crash from the system folder only.
// POSIX: handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that write a minidump of the same
// file format (system information, the faulting thread with its registers and stack, the loaded
// modules with their build ids, the exception, the memory map), then end the process with the
// signal. They run on an alternate signal stack on the thread that installed them; other threads
// use their own stacks.
#pragma once

namespace platform {

// Installs the writer for the whole process; call once, first thing in main.
void installCrashDumpWriter();

}  // namespace platform
