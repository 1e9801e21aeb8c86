// A global allocator for one test program, replacing operator new: it counts the bytes in use and
// makes chosen throwing allocations fail, as running out of memory (std::bad_alloc) or of threads
// (std::system_error, which std::thread's constructor throws) would. Linked only into the program
// that tests those faults, since it replaces the allocator of the whole program.
#pragma once

#include <cstddef>

namespace allocation_faults {

enum class Fault { OutOfMemory, NoThread };
enum class Where { ThisThread, OtherThreads };

// From now on, the throwing allocations made where are counted, and those numbered first to
// first + count - 1 (0 for the next one) fail with fault. The nothrow forms never fail: the code
// checks their null result where it makes them; what is tested here is that no exception escapes.
void failAllocations(Where where, int first, int count, Fault fault);
// Stops counting and failing.
void stopFailing();
// The throwing allocations counted since failAllocations, and whether one of them failed.
int countedAllocations();
bool anyFailed();

// Bytes allocated through operator new and not yet freed, by every thread; and the most there
// were since the last resetPeak.
std::size_t bytesInUse();
std::size_t peakBytesInUse();
void resetPeak();

}  // namespace allocation_faults
