// The closing of written files off the writer's path (see file_closer.h).
#include "zip/file_closer.h"

#include <algorithm>

namespace zip {

// Every entry starts with no failed close; the vector's allocation is what can throw
// std::bad_alloc.
FileCloser::FileCloser(std::int32_t entryCount) : m_failed(static_cast<std::size_t>(entryCount), false) {}

FileCloser::~FileCloser()
{
    // Queued closes are finished first, so a thread woken by m_ending finds none left and returns,
    // leaving no file open.
    finishPending();
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_work.notifyAll();
    // Only the m_threadCount threads actually started are joined.
    for (std::size_t k = 0; k < m_threadCount; ++k) m_threads[k].join();
}

void FileCloser::close(std::int32_t index, platform::FileHandle file) noexcept
{
    std::unique_lock lock(m_mutex);
    // At most kZipPendingCloses files are held at once: the caller blocks until a close ends and
    // frees a slot.
    m_done.wait(lock, [&] { return slotIn(State::Free) != nullptr; });
    // Cleared before the new close, so closed(index) tells of this file; an earlier close of the
    // same index still running can set it again.
    failed(index) = false;
    Slot& slot = *slotIn(State::Free);
    slot = Slot{State::Queued, index, file, m_handedOver++};
    // After a close under kQuickClose the next is done here too; only after a slow one is a thread
    // woken, or started by haveThread().
    if (!m_lastCloseQuick && haveThread()) {
        m_work.notifyOne();
        return;
    }
    // Closed here, in its turn like any other, so that waiters see it pending meanwhile.
    closeIn(lock, slot);
}

void FileCloser::closeIn(std::unique_lock<platform::Mutex>& lock, Slot& slot) noexcept
{
    // Closing before the unlock keeps run() from taking the slot (it takes Queued ones) and
    // close() from reusing it (it takes Free ones).
    slot.state = State::Closing;
    const platform::FileHandle file = slot.file;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    const bool closed = platform::closeFile(file);
    const bool quick = std::chrono::steady_clock::now() - start < kQuickClose;
    lock.lock();
    m_lastCloseQuick = quick;
    if (!closed) {
        failed(slot.index) = true;
        m_anyFailed = true;
    }
    slot.state = State::Free;
    // Wakes every kind of waiter: close() for a slot, closed() for an index, finishPending() for
    // all.
    m_done.notifyAll();
}

bool FileCloser::closed(std::int32_t index) noexcept
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return !isPending(index); });
    return !failed(index);
}

bool FileCloser::anyPending() noexcept
{
    const std::lock_guard lock(m_mutex);
    return count(State::Free) < kZipPendingCloses;
}

void FileCloser::finishPending() noexcept
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return count(State::Free) == kZipPendingCloses; });
}

bool FileCloser::anyFailed() noexcept
{
    const std::lock_guard lock(m_mutex);
    return m_anyFailed;
}

bool FileCloser::haveThread() noexcept
{
    // With the lock held. Example: two queued, one idle, two started: a third starts; with one
    // queued, none does.
    if (count(State::Queued) <= m_idleThreads || m_threadCount == kThreads) return m_threadCount > 0;
    try {
        m_threads[m_threadCount] = std::thread(&FileCloser::run, this);
        ++m_threadCount;
    } catch (...) {
        // No thread now (std::system_error, std::bad_alloc): those running take the close, or
        // the caller closes it itself.
    }
    return m_threadCount > 0;
}

void FileCloser::run() noexcept
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        Slot* const slot = oldestQueued();
        if (slot == nullptr) {
            if (m_ending) return;
            // Counted idle while waiting, so haveThread() starts a thread only for closes no idle
            // one will take.
            ++m_idleThreads;
            m_work.wait(lock);
            --m_idleThreads;
            continue;
        }
        closeIn(lock, *slot);
    }
}

FileCloser::Slot* FileCloser::slotIn(State state)
{
    const auto found = std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot& slot) { return slot.state == state; });
    return found == m_slots.end() ? nullptr : &*found;
}

FileCloser::Slot* FileCloser::oldestQueued()
{
    Slot* oldest = nullptr;
    for (Slot& slot : m_slots) {
        // The smallest order is the earliest hand-over, so closes run in hand-over order.
        if (slot.state == State::Queued && (oldest == nullptr || slot.order < oldest->order)) oldest = &slot;
    }
    return oldest;
}

bool FileCloser::isPending(std::int32_t index) const
{
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [&](const Slot& slot) { return slot.state != State::Free && slot.index == index; });
}

int FileCloser::count(State state) const
{
    return static_cast<int>(
        std::count_if(m_slots.begin(), m_slots.end(), [&](const Slot& slot) { return slot.state == state; }));
}

}  // namespace zip
