// The crash-dump writer: when the process faults, a minidump of it goes into the current folder
// as DumpFile-YYYYMMDD-HHMMSS-PID.dmp (local time, the process id), and the process ends. The dump
// is always a new file, with no link followed at its name (the name is predictable, and the
// installer runs as administrator): when the name is taken, it is DumpFile-YYYYMMDD-HHMMSS-PID-N.dmp
// with the first free N from 2 up to kMaxDumpNameAttempts; when none is free, there is no dump.
// Only one thread writes a dump; another thread faulting meanwhile waits for the process to end.
// Nothing is written while a debugger is attached: the fault goes to it.
//
// Windows: a top-level exception filter with DbgHelp's MiniDumpWriteDump (data segments), DbgHelp
// loaded from the system folder only, when the writer is installed. The file is created with
// CREATE_NEW and FILE_FLAG_OPEN_REPARSE_POINT, shared with readers only.
// POSIX: handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that write a minidump of the same
// file format (system information, the faulting thread with its registers and stack, the loaded
// modules with their build ids, the exception, the memory map), then end the process with the
// signal. They run on an alternate signal stack on the thread that installed them; other threads
// use their own stacks. The file is created with O_EXCL and O_NOFOLLOW, readable by its owner only.
#pragma once

namespace platform {

inline constexpr int kMaxDumpNameAttempts = 100;

// Installs the writer for the whole process; call once, first thing in main.
void installCrashDumpWriter();

}  // namespace platform
