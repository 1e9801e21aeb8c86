// The Windows back end of the lock and condition variable: SRWLOCK and CONDITION_VARIABLE, which
// need no clean-up.
#include "platform/sync.h"

#include <windows.h>

#include <new>

namespace platform {
namespace {

static_assert(sizeof(SRWLOCK) <= kSyncStorageSize && sizeof(CONDITION_VARIABLE) <= kSyncStorageSize &&
                  alignof(SRWLOCK) <= alignof(std::max_align_t) &&
                  alignof(CONDITION_VARIABLE) <= alignof(std::max_align_t),
              "the storage holds them");

SRWLOCK* srwLock(unsigned char* storage) { return std::launder(reinterpret_cast<SRWLOCK*>(storage)); }

CONDITION_VARIABLE* conditionVariable(unsigned char* storage)
{
    return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(storage));
}

}  // namespace

Mutex::Mutex() noexcept { InitializeSRWLock(new (m_native) SRWLOCK); }
Mutex::~Mutex() = default;
void Mutex::lock() noexcept { AcquireSRWLockExclusive(srwLock(m_native)); }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(srwLock(m_native)); }

ConditionVariable::ConditionVariable() noexcept { InitializeConditionVariable(new (m_native) CONDITION_VARIABLE); }
ConditionVariable::~ConditionVariable() = default;

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) noexcept
{
    // Without a time limit it returns only when woken, with the lock held again.
    SleepConditionVariableSRW(conditionVariable(m_native), srwLock(lock.mutex()->m_native), INFINITE, 0);
}

void ConditionVariable::notifyOne() noexcept { WakeConditionVariable(conditionVariable(m_native)); }
void ConditionVariable::notifyAll() noexcept { WakeAllConditionVariable(conditionVariable(m_native)); }

}  // namespace platform
