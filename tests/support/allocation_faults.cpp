// The replacing allocator of allocation_faults.h. Every block carries its size in front of it, so
// that freeing it can count the bytes back.
#include "allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <system_error>

namespace allocation_faults {
namespace {

// Keeps the block that follows aligned as malloc's own.
constexpr std::size_t kHeaderSize = alignof(std::max_align_t);

std::atomic<bool> g_armed{false};
std::atomic<Where> g_where{Where::ThisThread};
std::atomic<Fault> g_fault{Fault::OutOfMemory};
std::atomic<int> g_first{0};
std::atomic<int> g_count{0};
std::atomic<int> g_counted{0};
std::atomic<bool> g_failed{false};
std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};
thread_local bool t_armingThread = false;

void* allocate(std::size_t size) noexcept
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeaderSize));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t inUse = g_inUse.fetch_add(size) + size;
    std::size_t peak = g_peak.load();
    while (inUse > peak && !g_peak.compare_exchange_weak(peak, inUse)) {
    }
    return block + kHeaderSize;
}

void release(void* pointer) noexcept
{
    if (pointer == nullptr) return;
    unsigned char* const block = static_cast<unsigned char*>(pointer) - kHeaderSize;
    g_inUse.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

bool mustFail()
{
    if (!g_armed.load() || t_armingThread != (g_where.load() == Where::ThisThread)) return false;
    const int number = g_counted.fetch_add(1);
    if (number < g_first.load() || number - g_first.load() >= g_count.load()) return false;
    g_failed.store(true);
    return true;
}

void* allocateOrThrow(std::size_t size)
{
    if (mustFail()) {
        if (g_fault.load() == Fault::NoThread) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        throw std::bad_alloc();
    }
    void* const pointer = allocate(size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

}  // namespace

void failAllocations(Where where, int first, int count, Fault fault)
{
    t_armingThread = true;
    g_where.store(where);
    g_fault.store(fault);
    g_first.store(first);
    g_count.store(count);
    g_counted.store(0);
    g_failed.store(false);
    g_armed.store(true);
}

void stopFailing() { g_armed.store(false); }
int countedAllocations() { return g_counted.load(); }
bool anyFailed() { return g_failed.load(); }
std::size_t bytesInUse() { return g_inUse.load(); }
std::size_t peakBytesInUse() { return g_peak.load(); }
void resetPeak() { g_peak.store(g_inUse.load()); }

}  // namespace allocation_faults

void* operator new(std::size_t size) { return allocation_faults::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocation_faults::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocation_faults::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocation_faults::allocate(size); }
void operator delete(void* pointer) noexcept { allocation_faults::release(pointer); }
void operator delete[](void* pointer) noexcept { allocation_faults::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { allocation_faults::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { allocation_faults::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { allocation_faults::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { allocation_faults::release(pointer); }
