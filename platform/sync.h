// A lock and a condition variable for the threads of the installer's own code, to use with
// std::unique_lock and std::lock_guard. On Windows they are the system's slim reader/writer lock
// and condition variable, which enter the kernel only to block or to wake a thread that waits:
// the toolchain's thread library builds its condition variables on semaphores, a kernel call for
// each wait and wake and under Wine a round trip through the wineserver, where a large package
// unpacked about a tenth slower with them. On POSIX they are std::mutex and
// std::condition_variable.
#pragma once

#include <cstddef>
#include <mutex>

namespace platform {

// Room for the back end's lock or condition variable: each back end checks that its own fits.
inline constexpr std::size_t kSyncStorageSize = 64;

class Mutex {
public:
    Mutex() noexcept;
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() noexcept;
    void unlock() noexcept;

private:
    friend class ConditionVariable;
    alignas(std::max_align_t) unsigned char m_native[kSyncStorageSize];  // the back end's lock
};

class ConditionVariable {
public:
    ConditionVariable() noexcept;
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    // Releases lock's mutex (held) until woken, which may also happen without a notify.
    void wait(std::unique_lock<Mutex>& lock) noexcept;
    template <typename Predicate>
    void wait(std::unique_lock<Mutex>& lock, Predicate ready)
    {
        while (!ready()) wait(lock);
    }
    void notifyOne() noexcept;
    void notifyAll() noexcept;

private:
    alignas(std::max_align_t) unsigned char m_native[kSyncStorageSize];  // the back end's condition variable
};

}  // namespace platform
