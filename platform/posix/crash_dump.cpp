// The crash-dump writer of the POSIX back end: a minidump in the file format of the Windows
// debug-help library, with the Linux streams that crash tools read (see crash_dump.h).
//
// The signal handler does only async-signal-safe work: open, read, write, close, time, getpid,
// pause, sigaction, raise, the string and memory functions that POSIX lists as safe (memcpy,
// memcmp, memset, strlen, strchr, strstr), syscall(SYS_gettid), a bare system call, and a
// lock-free atomic; on memory mapped when the writer was installed and on static arrays. No malloc, no locks, no stdio. That memory is used
// for one crash: a lock-free flag lets one thread write the dump.
#include "platform/crash_dump.h"

#include "platform/posix/native.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

// Minidump stream types and constants (Windows' minidump format; the Linux ones are Breakpad's).
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kMemoryListStream = 5;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::uint32_t kSystemInfoStream = 7;
constexpr std::uint32_t kLinuxProcStatusStream = 0x47670004;
constexpr std::uint32_t kLinuxMapsStream = 0x47670009;
constexpr std::uint32_t kStreamCount = 7;
constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
constexpr std::uint32_t kContextAmd64Full = 0x0010000B;  // control, integer, floating point
constexpr std::uint32_t kElfBuildIdSignature = 0x4270454C;  // "LEpB": a CodeView record holding a build id

#pragma pack(push, 1)
struct Location {
    std::uint32_t size;
    std::uint32_t rva;
};
struct Header {
    std::uint32_t signature;
    std::uint32_t version;
    std::uint32_t streamCount;
    std::uint32_t directoryRva;
    std::uint32_t checksum;
    std::uint32_t timeDateStamp;
    std::uint64_t flags;
};
struct Directory {
    std::uint32_t type;
    Location location;
};
struct SystemInfo {
    std::uint16_t architecture, level, revision;
    std::uint8_t processors, productType;
    std::uint32_t majorVersion, minorVersion, buildNumber, platformId, servicePackRva;
    std::uint16_t suiteMask, reserved;
    std::uint32_t cpuVendor[3], cpuVersion, cpuFeatures, amdFeatures;
};
struct MemoryDescriptor {
    std::uint64_t start;
    Location memory;
};
struct Thread {
    std::uint32_t id, suspendCount, priorityClass, priority;
    std::uint64_t teb;
    MemoryDescriptor stack;
    Location context;
};
struct Context {  // CONTEXT of x86-64 Windows, 1232 bytes
    std::uint64_t home[6];
    std::uint32_t flags, mxCsr;
    std::uint16_t cs, ds, es, fs, gs, ss;
    std::uint32_t eflags;
    std::uint64_t debug[6];
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15, rip;
    std::uint8_t floatingPoint[512];
    std::uint8_t vectors[26 * 16];
    std::uint64_t vectorControl, debugControl, lastBranchTo, lastBranchFrom, lastExceptionTo, lastExceptionFrom;
};
struct ExceptionRecord {
    std::uint32_t threadId, alignment;
    std::uint32_t code, flags;
    std::uint64_t record, address;
    std::uint32_t parameterCount, unused;
    std::uint64_t parameters[15];
    Location context;
};
struct Module {
    std::uint64_t base;
    std::uint32_t size, checksum, timeDateStamp, nameRva;
    std::uint32_t versionInfo[13];
    Location codeView, misc;
    std::uint64_t reserved0, reserved1;
};
#pragma pack(pop)
static_assert(sizeof(Context) == 1232, "the x86-64 CONTEXT layout");
static_assert(sizeof(Module) == 108, "the MINIDUMP_MODULE layout");
static_assert(sizeof(ExceptionRecord) == 168, "the MINIDUMP_EXCEPTION_STREAM layout");

constexpr std::size_t kDumpBufferSize = 8 << 20;
constexpr std::size_t kMapsBufferSize = 2 << 20;
constexpr std::size_t kStatusBufferSize = 8 << 10;
constexpr std::size_t kStackLimit = 256 << 10;
constexpr std::size_t kMaxModules = 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Prepared by installCrashDumpWriter, used by the handler.
struct Prepared {
    unsigned char* dump = nullptr;
    char* maps = nullptr;
    char* status = nullptr;  // /proc/self/status: the tracer, and the process id for crash tools
    long utcOffsetSeconds = 0;  // of the local zone when the writer was installed
    std::uint8_t processors = 0;
};
Prepared g_prepared;

// A bump allocator over the prepared dump buffer; offsets are the file's RVAs.
struct DumpWriter {
    unsigned char* base;
    std::size_t used = 0;
    bool full = false;

    std::uint32_t reserve(std::size_t size)
    {
        const std::size_t aligned = (used + 7) & ~std::size_t{7};
        if (aligned + size > kDumpBufferSize) {
            full = true;
            return 0;
        }
        used = aligned + size;
        std::memset(base + aligned, 0, size);
        return static_cast<std::uint32_t>(aligned);
    }
    template <typename T>
    T* at(std::uint32_t rva) { return reinterpret_cast<T*>(base + rva); }
    // A MINIDUMP_STRING: length in bytes, then UTF-16 (ASCII widened; paths are kept byte-wise).
    std::uint32_t string(const char* text, std::size_t length)
    {
        const std::uint32_t rva = reserve(4 + 2 * length + 2);
        if (full) return 0;
        *at<std::uint32_t>(rva) = static_cast<std::uint32_t>(2 * length);
        auto* units = at<std::uint16_t>(rva + 4);
        for (std::size_t k = 0; k < length; ++k) units[k] = static_cast<unsigned char>(text[k]);
        return rva;
    }
};

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads a whole /proc file into buffer; its length.
std::size_t readProcFile(const char* path, char* buffer, std::size_t capacity)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t length = 0;
    while (length + 1 < capacity) {
        const ssize_t got = read(fd, buffer + length, capacity - 1 - length);
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    buffer[length] = '\0';
    return length;
}

// Reads /proc/self/status into the prepared buffer and tells whether a tracer is attached.
bool debuggerAttached()
{
    readProcFile("/proc/self/status", g_prepared.status, kStatusBufferSize);
    const char* tracer = std::strstr(g_prepared.status, "TracerPid:");
    if (tracer == nullptr) return false;
    tracer += std::strlen("TracerPid:");
    while (*tracer == ' ' || *tracer == '\t') ++tracer;
    return *tracer != '0';
}

// Writes value in decimal at out, at least width digits, and returns the end.
char* appendDecimal(char* out, unsigned long long value, int width)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < width);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// DumpFile-YYYYMMDD-HHMMSS-PID.dmp in local time, with -N before the extension for the N-th try;
// computed by hand: localtime and snprintf are not signal-safe.
void composeName(char* name, long long local, int attempt)
{
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        days -= 1;
    }
    // Civil date from days since 1970-01-01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const long long fields[] = {year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    char* out = name;
    for (const char* prefix = "DumpFile-"; *prefix != '\0'; ++prefix) *out++ = *prefix;
    for (int k = 0; k < 6; ++k) {
        if (k == 3) *out++ = '-';
        out = appendDecimal(out, static_cast<unsigned long long>(fields[k]), widths[k]);
    }
    *out++ = '-';
    out = appendDecimal(out, static_cast<unsigned long long>(getpid()), 1);
    if (attempt > 1) {
        *out++ = '-';
        out = appendDecimal(out, static_cast<unsigned long long>(attempt), 1);
    }
    std::memcpy(out, ".dmp", 5);
}

// A new file for the dump in the current folder: never one that exists, nor one through a link
// planted at its name; the next free name when the first is taken. -1 when none could be made.
int createDumpFile()
{
    const long long local = static_cast<long long>(time(nullptr)) + g_prepared.utcOffsetSeconds;
    for (int attempt = 1; attempt <= kMaxDumpNameAttempts; ++attempt) {
        char name[96];
        composeName(name, local, attempt);
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::uint64_t parseHex(const char*& cursor)
{
    std::uint64_t value = 0;
    for (;; ++cursor) {
        const char c = *cursor;
        if (c >= '0' && c <= '9') value = value * 16 + static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        else return value;
    }
}

// One line of /proc/self/maps.
struct Mapping {
    std::uint64_t start = 0, end = 0, offset = 0;
    bool readable = false;
    const char* path = nullptr;  // not terminated; pathLength bytes
    std::size_t pathLength = 0;
};

// Parses the line at cursor and moves past it; false at the end of the text.
bool nextMapping(const char*& cursor, Mapping* mapping)
{
    if (*cursor == '\0') return false;
    const char* line = cursor;
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    cursor = *end == '\n' ? end + 1 : end;
    const char* p = line;
    mapping->start = parseHex(p);
    if (*p == '-') ++p;
    mapping->end = parseHex(p);
    while (*p == ' ') ++p;
    mapping->readable = *p == 'r';
    while (p < end && *p != ' ') ++p;  // permissions
    while (*p == ' ') ++p;
    mapping->offset = parseHex(p);
    for (int field = 0; field < 2 && p < end; ++field) {  // device, inode
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;
    }
    while (p < end && *p == ' ') ++p;
    mapping->path = p;
    mapping->pathLength = static_cast<std::size_t>(end - p);
    return true;
}

// The GNU build id of the ELF image mapped at base, read only within [base, limit).
std::size_t readBuildId(std::uint64_t base, std::uint64_t limit, const unsigned char** id)
{
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    if (limit - base < sizeof(Elf64_Ehdr) || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return 0;
    if (header->e_phoff + std::uint64_t{header->e_phnum} * sizeof(Elf64_Phdr) > limit - base) return 0;
    const auto* programHeaders = reinterpret_cast<const Elf64_Phdr*>(base + header->e_phoff);
    std::uint64_t firstLoad = 0;
    for (int k = 0; k < header->e_phnum; ++k) {
        if (programHeaders[k].p_type == PT_LOAD) {
            firstLoad = programHeaders[k].p_vaddr & ~std::uint64_t{0xFFF};
            break;
        }
    }
    for (int k = 0; k < header->e_phnum; ++k) {
        const Elf64_Phdr& note = programHeaders[k];
        if (note.p_type != PT_NOTE) continue;
        const std::uint64_t start = base + note.p_vaddr - firstLoad;
        if (start < base || start + note.p_memsz > limit) continue;
        for (std::uint64_t at = start; at + sizeof(Elf64_Nhdr) <= start + note.p_memsz;) {
            const auto* entry = reinterpret_cast<const Elf64_Nhdr*>(at);
            const std::uint64_t name = at + sizeof(Elf64_Nhdr);
            const std::uint64_t descriptor = name + ((entry->n_namesz + 3) & ~3u);
            if (descriptor + entry->n_descsz > start + note.p_memsz) break;
            if (entry->n_type == NT_GNU_BUILD_ID && entry->n_namesz == 4 &&
                std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0) {
                *id = reinterpret_cast<const unsigned char*>(descriptor);
                return entry->n_descsz;
            }
            at = descriptor + ((entry->n_descsz + 3) & ~3u);
        }
    }
    return 0;
}

// Module list: every file mapped from offset 0 that starts with an ELF header.
Location writeModules(DumpWriter& dump, const char* maps)
{
    // Static, not on the small signal stack (one crash at a time, see the top of the file).
    static std::uint64_t bases[kMaxModules];
    static std::uint64_t ends[kMaxModules];
    static std::uint64_t firstEnds[kMaxModules];
    static const char* paths[kMaxModules];
    static std::size_t pathLengths[kMaxModules];
    std::size_t count = 0;
    Mapping mapping;
    for (const char* cursor = maps; nextMapping(cursor, &mapping);) {
        if (mapping.pathLength == 0 || mapping.path[0] != '/') continue;
        if (count > 0 && mapping.pathLength == pathLengths[count - 1] &&
            std::memcmp(mapping.path, paths[count - 1], mapping.pathLength) == 0) {
            ends[count - 1] = mapping.end;
            continue;
        }
        if (mapping.offset != 0 || !mapping.readable || count == kMaxModules ||
            mapping.end - mapping.start < SELFMAG ||
            std::memcmp(reinterpret_cast<const void*>(mapping.start), ELFMAG, SELFMAG) != 0) {
            continue;
        }
        bases[count] = mapping.start;
        ends[count] = firstEnds[count] = mapping.end;
        paths[count] = mapping.path;
        pathLengths[count] = mapping.pathLength;
        ++count;
    }
    const std::uint32_t listRva = dump.reserve(4 + count * sizeof(Module));
    if (dump.full) return {0, 0};
    *dump.at<std::uint32_t>(listRva) = static_cast<std::uint32_t>(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t nameRva = dump.string(paths[k], pathLengths[k]);
        const unsigned char* buildId = nullptr;
        const std::size_t idLength = readBuildId(bases[k], firstEnds[k], &buildId);
        const std::uint32_t codeViewRva = dump.reserve(4 + idLength);
        if (dump.full) return {0, 0};
        *dump.at<std::uint32_t>(codeViewRva) = kElfBuildIdSignature;
        if (idLength > 0) std::memcpy(dump.base + codeViewRva + 4, buildId, idLength);
        Module& module = *dump.at<Module>(listRva + 4 + static_cast<std::uint32_t>(k * sizeof(Module)));
        module.base = bases[k];
        module.size = static_cast<std::uint32_t>(ends[k] - bases[k]);
        module.nameRva = nameRva;
        module.codeView = {static_cast<std::uint32_t>(4 + idLength), codeViewRva};
    }
    return {static_cast<std::uint32_t>(4 + count * sizeof(Module)), listRva};
}

void fillContext(Context& context, const ucontext_t& signalContext)
{
    const greg_t* registers = signalContext.uc_mcontext.gregs;
    const auto value = [&](int index) { return static_cast<std::uint64_t>(registers[index]); };
    context.flags = kContextAmd64Full;
    context.rax = value(REG_RAX);
    context.rcx = value(REG_RCX);
    context.rdx = value(REG_RDX);
    context.rbx = value(REG_RBX);
    context.rsp = value(REG_RSP);
    context.rbp = value(REG_RBP);
    context.rsi = value(REG_RSI);
    context.rdi = value(REG_RDI);
    context.r8 = value(REG_R8);
    context.r9 = value(REG_R9);
    context.r10 = value(REG_R10);
    context.r11 = value(REG_R11);
    context.r12 = value(REG_R12);
    context.r13 = value(REG_R13);
    context.r14 = value(REG_R14);
    context.r15 = value(REG_R15);
    context.rip = value(REG_RIP);
    context.eflags = static_cast<std::uint32_t>(value(REG_EFL));
    const std::uint64_t segments = value(REG_CSGSFS);  // cs, gs, fs, ss packed in 16-bit fields
    context.cs = static_cast<std::uint16_t>(segments);
    context.gs = static_cast<std::uint16_t>(segments >> 16);
    context.fs = static_cast<std::uint16_t>(segments >> 32);
    if (signalContext.uc_mcontext.fpregs != nullptr) {
        std::memcpy(context.floatingPoint, signalContext.uc_mcontext.fpregs, sizeof context.floatingPoint);
        context.mxCsr = signalContext.uc_mcontext.fpregs->mxcsr;
    }
}

// Copies the bytes of a stack into the dump. Not memcpy: under AddressSanitizer (the sanitizer
// build) a stack holds guard zones between its variables, which memcpy would report as read out
// of bounds, while a dump wants them as they are. Volatile reads keep the compiler from making
// the loop a memcpy call again.
[[gnu::no_sanitize_address]] void copyStackBytes(unsigned char* to, std::uint64_t from, std::size_t length)
{
    const auto* source = reinterpret_cast<const volatile unsigned char*>(from);
    for (std::size_t k = 0; k < length; ++k) to[k] = source[k];
}

// The stack of the faulting thread: from below the stack pointer (the red zone) to the end of
// its mapping, at most kStackLimit bytes.
MemoryDescriptor writeStack(DumpWriter& dump, std::uint64_t stackPointer, const char* maps)
{
    Mapping mapping;
    for (const char* cursor = maps; nextMapping(cursor, &mapping);) {
        if (stackPointer < mapping.start || stackPointer >= mapping.end || !mapping.readable) continue;
        const std::uint64_t start = stackPointer - 128 >= mapping.start ? stackPointer - 128 : mapping.start;
        const std::uint64_t end = mapping.end - start > kStackLimit ? start + kStackLimit : mapping.end;
        const std::uint32_t rva = dump.reserve(end - start);
        if (dump.full) break;
        copyStackBytes(dump.base + rva, start, end - start);
        return {start, {static_cast<std::uint32_t>(end - start), rva}};
    }
    return {0, {0, 0}};
}

void writeDump(int signalNumber, const siginfo_t* info, const ucontext_t* signalContext, int fd)
{
    DumpWriter dump{g_prepared.dump};
    const std::size_t mapsLength = readProcFile("/proc/self/maps", g_prepared.maps, kMapsBufferSize);
    const std::uint32_t headerRva = dump.reserve(sizeof(Header));
    const std::uint32_t directoryRva = dump.reserve(kStreamCount * sizeof(Directory));

    const std::uint32_t systemRva = dump.reserve(sizeof(SystemInfo));
    const std::uint32_t servicePackRva = dump.string("", 0);
    SystemInfo& system = *dump.at<SystemInfo>(systemRva);
    system.architecture = kArchitectureAmd64;
    system.processors = g_prepared.processors;
    system.platformId = kPlatformLinux;
    system.servicePackRva = servicePackRva;

    const auto threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    const std::uint32_t contextRva = dump.reserve(sizeof(Context));
    if (signalContext != nullptr) fillContext(*dump.at<Context>(contextRva), *signalContext);
    const MemoryDescriptor stack = writeStack(dump, dump.at<Context>(contextRva)->rsp, g_prepared.maps);
    const std::uint32_t threadsRva = dump.reserve(4 + sizeof(Thread));
    *dump.at<std::uint32_t>(threadsRva) = 1;
    Thread& thread = *dump.at<Thread>(threadsRva + 4);
    thread.id = threadId;
    thread.stack = stack;
    thread.context = {sizeof(Context), contextRva};

    const std::uint32_t exceptionRva = dump.reserve(sizeof(ExceptionRecord));
    ExceptionRecord& exception = *dump.at<ExceptionRecord>(exceptionRva);
    exception.threadId = threadId;
    exception.code = static_cast<std::uint32_t>(signalNumber);
    exception.flags = static_cast<std::uint32_t>(info->si_code);
    exception.address = reinterpret_cast<std::uint64_t>(info->si_addr);
    exception.context = {sizeof(Context), contextRva};

    const std::uint32_t memoryRva = dump.reserve(4 + sizeof(MemoryDescriptor));
    *dump.at<std::uint32_t>(memoryRva) = 1;
    *dump.at<MemoryDescriptor>(memoryRva + 4) = stack;

    const Location modules = writeModules(dump, g_prepared.maps);
    const std::size_t statusLength = std::strlen(g_prepared.status);
    const std::uint32_t statusRva = dump.reserve(statusLength);
    if (!dump.full) std::memcpy(dump.base + statusRva, g_prepared.status, statusLength);
    const std::uint32_t mapsRva = dump.reserve(mapsLength);
    if (!dump.full) std::memcpy(dump.base + mapsRva, g_prepared.maps, mapsLength);

    Header& header = *dump.at<Header>(headerRva);
    header.signature = 0x504D444D;  // "MDMP"
    header.version = 0xA793;
    header.streamCount = kStreamCount;
    header.directoryRva = directoryRva;
    header.timeDateStamp = static_cast<std::uint32_t>(time(nullptr));
    const Directory directory[kStreamCount] = {
        {kSystemInfoStream, {sizeof(SystemInfo), systemRva}},
        {kThreadListStream, {4 + sizeof(Thread), threadsRva}},
        {kExceptionStream, {sizeof(ExceptionRecord), exceptionRva}},
        {kMemoryListStream, {4 + sizeof(MemoryDescriptor), memoryRva}},
        {kModuleListStream, modules},
        {kLinuxMapsStream, {dump.full ? 0 : static_cast<std::uint32_t>(mapsLength), mapsRva}},
        {kLinuxProcStatusStream, {dump.full ? 0 : static_cast<std::uint32_t>(statusLength), statusRva}},
    };
    std::memcpy(dump.base + directoryRva, directory, sizeof directory);
    writeAll(fd, dump.base, dump.used);
}

// The thread writing the dump; 0 while none is.
std::atomic<pid_t> g_dumpingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the flag is used in a signal handler");

void onFault(int signalNumber, siginfo_t* info, void* context)
{
    // One dump per process, in the memory prepared for one. Another thread faulting meanwhile
    // waits for the first to end the process; a fault while writing the dump ends it at once.
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t owner = 0;
    if (!g_dumpingThread.compare_exchange_strong(owner, self) && owner != self) {
        for (;;) pause();
    }
    if (owner == 0 && !debuggerAttached()) {
        const int fd = createDumpFile();
        if (fd >= 0) {
            writeDump(signalNumber, info, static_cast<const ucontext_t*>(context), fd);
            close(fd);
        }
    }
    // End with the signal, as a crash does: a fault re-raised here is delivered with the default
    // action once the handler returns.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(signalNumber, &defaultAction, nullptr);
    raise(signalNumber);
}

}  // namespace

void installCrashDumpWriter()
{
    void* memory = mmap(nullptr, kDumpBufferSize + kMapsBufferSize + kStatusBufferSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    g_prepared.dump = static_cast<unsigned char*>(memory);
    g_prepared.maps = reinterpret_cast<char*>(g_prepared.dump + kDumpBufferSize);
    g_prepared.status = g_prepared.maps + kMapsBufferSize;
    g_prepared.utcOffsetSeconds = currentUtcOffset();
    g_prepared.processors = static_cast<std::uint8_t>(sysconf(_SC_NPROCESSORS_ONLN));

    static std::uint8_t alternateStack[64 << 10];
    stack_t signalStack{};
    signalStack.ss_sp = alternateStack;
    signalStack.ss_size = sizeof alternateStack;
    sigaltstack(&signalStack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals) sigaction(signalNumber, &action, nullptr);
}

}  // namespace platform
