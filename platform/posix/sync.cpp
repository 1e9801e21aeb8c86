// The POSIX back end of the lock and condition variable: std::mutex and std::condition_variable,
// made in the storage that the header keeps for them.
#include "platform/sync.h"

#include <condition_variable>
#include <new>

namespace platform {
namespace {

static_assert(sizeof(std::mutex) <= kSyncStorageSize && sizeof(std::condition_variable) <= kSyncStorageSize &&
                  alignof(std::mutex) <= alignof(std::max_align_t) &&
                  alignof(std::condition_variable) <= alignof(std::max_align_t),
              "the storage holds them");

std::mutex& nativeMutex(unsigned char* storage) { return *std::launder(reinterpret_cast<std::mutex*>(storage)); }

std::condition_variable& nativeCondition(unsigned char* storage)
{
    return *std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

Mutex::Mutex() noexcept { new (m_native) std::mutex; }
Mutex::~Mutex() { nativeMutex(m_native).~mutex(); }
void Mutex::lock() noexcept { nativeMutex(m_native).lock(); }
void Mutex::unlock() noexcept { nativeMutex(m_native).unlock(); }

ConditionVariable::ConditionVariable() noexcept { new (m_native) std::condition_variable; }
ConditionVariable::~ConditionVariable() { nativeCondition(m_native).~condition_variable(); }

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) noexcept
{
    // The same mutex, held through the wait as std::condition_variable needs it.
    std::unique_lock<std::mutex> native(nativeMutex(lock.mutex()->m_native), std::adopt_lock);
    nativeCondition(m_native).wait(native);
    native.release();
}

void ConditionVariable::notifyOne() noexcept { nativeCondition(m_native).notify_one(); }
void ConditionVariable::notifyAll() noexcept { nativeCondition(m_native).notify_all(); }

}  // namespace platform
