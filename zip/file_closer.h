// Closing the files that extraction wrote on a few threads of the archive's own: on Windows an
// antivirus filter scans a file when its handle is closed, and a writer that waited for every scan
// in turn would spend most of an installation waiting. Internal to zip/; the public contract is in
// zip_archive.h (waitZipEntryClosed, closeZipArchive).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/sync.h"
#include "zip/zip_archive.h"

namespace zip {

class FileCloser {
public:
    // Threads that close, started one by one when a close waits and no thread is free. Closes
    // that take long (a scan) wait on the disk or the scanner rather than use a core.
    static constexpr std::size_t kThreads = 4;
    // A close that takes less is done by the caller itself, and so is the next one: handing a
    // file over to a thread costs a few microseconds, as much as closing it where nothing scans it
    // (natively, under Wine), while a scanned file takes milliseconds.
    static constexpr std::chrono::microseconds kQuickClose{100};

    // entryCount: the archive's entries, whose failed closes it remembers. Starts no thread.
    // Throws std::bad_alloc.
    explicit FileCloser(std::int32_t entryCount);
    // Waits for every close handed over, then ends the threads.
    ~FileCloser();
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    // Takes over file, the output of entry index, written completely, and closes it on one of its
    // threads; first waits while kZipPendingCloses are pending. When the last close was quick, or
    // none of its threads runs and none can start, closes it here. Either way a failure is told
    // by closed(index).
    void close(std::int32_t index, platform::FileHandle file) noexcept;

    // Waits until every file handed over for entry index is closed; false when the close of its
    // latest file failed, or of an earlier one still being closed when the latest was handed over.
    bool closed(std::int32_t index) noexcept;

    // Whether a file handed over is still being closed.
    bool anyPending() noexcept;

    // Waits until every file handed over is closed.
    void finishPending() noexcept;

    // Whether any close has failed.
    bool anyFailed() noexcept;

private:
    enum class State { Free, Queued, Closing };
    struct Slot {
        State state = State::Free;
        std::int32_t index = 0;
        platform::FileHandle file = platform::kNoFile;
        std::uint64_t order = 0;  // hand-over order: the oldest queued close goes first
    };

    void run() noexcept;
    // Closes the file of slot, a queued one, with the lock released meanwhile; records how it went.
    void closeIn(std::unique_lock<platform::Mutex>& lock, Slot& slot) noexcept;
    // Starts a thread when more closes are queued than threads wait for work; false when none
    // runs and none could start.
    bool haveThread() noexcept;
    Slot* slotIn(State state);
    Slot* oldestQueued();
    bool isPending(std::int32_t index) const;
    std::vector<bool>::reference failed(std::int32_t index) { return m_failed[static_cast<std::size_t>(index)]; }
    int count(State state) const;

    platform::Mutex m_mutex;
    platform::ConditionVariable m_work;  // a close was queued, or the closer is ending
    platform::ConditionVariable m_done;  // a close ended: its slot is free
    std::array<Slot, kZipPendingCloses> m_slots;
    std::vector<bool> m_failed;  // per entry: as closed() tells it
    bool m_anyFailed = false;
    bool m_lastCloseQuick = true;  // so the first close is timed here
    std::uint64_t m_handedOver = 0;
    std::array<std::thread, kThreads> m_threads;
    std::size_t m_threadCount = 0;
    int m_idleThreads = 0;  // threads waiting for work
    bool m_ending = false;
};

}  // namespace zip
