// Inflating the entries that follow the one being extracted, on a thread of the archive's own, so
// that a caller extracting in index order has the next entries ready while it writes the current
// one, and only writes: entries up to kLargestEntry whole, larger ones in runs of kRunSize while
// the caller writes the runs before. Internal to zip/; the public contract is in zip_archive.h.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sync.h"
#include "zip/archive_reader.h"
#include "zip/inflater.h"

namespace zip {

// A run of an entry's data, with the fields of the record it was read for; bytes is null for none.
// A run holds whole pieces of the caller's output buffer (the last one may be short), read as the
// caller's own streaming reads them, so that the caller can go on from any run's end itself.
struct InflatedData {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size = 0;
    bool last = false;  // the entry's data ends with this run, all of it checked against its CRC-32
    std::uint32_t crc32ToEnd = 0;  // of the entry's data up to this run's end, as read here
    std::uint32_t crc32 = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t localHeaderOffset = 0;
};

class EntryPrefetcher {
public:
    // Entries inflated (or read, when stored) ahead whole: not encrypted, at most this size.
    // Larger ones go in runs of kRunSize, while the caller writes the ones before: the same speed,
    // and no large buffer taken and freed for each entry (under Wine a fresh mapping, each page
    // of it touched).
    static constexpr std::uint32_t kLargestEntry = 256u << 10;
    static constexpr std::uint32_t kRunSize = kLargestEntry;
    // What the thread holds for the caller, at most: the entries and runs inflated and waiting and
    // the one being inflated, each counted with its data and kQueueEntryCost. Beside it, the thread
    // keeps the compressed input of one entry (up to kLargestEntry) and the caller the entry or run
    // it writes (as much): 4.5 MiB in all.
    static constexpr std::uint64_t kBudget = 4u << 20;
    // An entry's place in the queue, with or without data, so that runs of empty, skipped or
    // failed entries count too.
    static constexpr std::uint64_t kQueueEntryCost = 64;
    // A full queue is filled again only once the caller has taken it down to this: the thread and
    // the caller wake each other once for many entries rather than for each one (on Windows a
    // wake is a round trip through the kernel, under Wine through the wineserver).
    static constexpr std::uint64_t kRefillBelow = kBudget / 2;

    // reader: the archive opened a second time, when it was opened, for the thread alone.
    // Throws what starting a thread throws (std::system_error, std::bad_alloc).
    explicit EntryPrefetcher(std::unique_ptr<CentralDirCursor> reader);
    ~EntryPrefetcher();
    EntryPrefetcher(const EntryPrefetcher&) = delete;
    EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

    // The data of entry index, or its first run, when it was prefetched for a record with the
    // same CRC-32, sizes and local-header offset as the caller's record; waits for it when it is
    // in progress or next. None otherwise: the caller extracts it itself. Either way the prefetch
    // goes on with the entries after index.
    InflatedData take(std::int32_t index, const CentralRecord& record);
    // The next run of entry index, after a run taken that was not its last; waits for it. None
    // when the thread stopped before it (a failed read, the CRC-32 at the end, no memory): the
    // caller goes on with the entry itself from the end of the runs it took.
    InflatedData takeMore(std::int32_t index);

private:
    struct Inflated {
        std::int32_t index;
        InflatedData data;  // none: not one to prefetch, or it failed
        std::uint64_t cost;
    };
    enum class Handling { kLeft, kWhole, kInRuns };
    // What the thread learnt of an entry before taking memory for it.
    struct Planned {
        CentralRecord record;
        LocalHeaderLayout layout;  // for entries inflated whole
        Handling handling = Handling::kLeft;
        std::uint64_t cost() const
        {
            return kQueueEntryCost + (handling == Handling::kWhole ? record.uncompressedSize : 0);
        }
    };
    static constexpr std::uint64_t kRunCost = kQueueEntryCost + kRunSize;

    void run() noexcept;
    Planned plan(std::int32_t index) noexcept;
    InflatedData inflate(const Planned& planned) noexcept;
    // Queues the runs of entry index, at the thread's reader, until its end, a failed read, or
    // the caller going past it. Called and returns with lock held.
    void streamInRuns(std::unique_lock<platform::Mutex>& lock, std::int32_t index, const CentralRecord& record,
                      std::uint32_t generation);
    // The next run of the entry stream open at the thread's reader; *more is false once the entry
    // ended or a read failed. crc goes on over the data read.
    InflatedData readRun(const CentralRecord& record, std::uint32_t& crc, bool* more) noexcept;
    // Waits until the thread has queued a run of index or is done with it; takes the run, if any.
    InflatedData takeRun(std::unique_lock<platform::Mutex>& lock, std::int32_t index);
    // Waits until the budget has room for cost (after a wait, once the queue is down to
    // kRefillBelow), or the run it was planned in is over; false then.
    bool reserve(std::unique_lock<platform::Mutex>& lock, std::uint64_t cost, std::uint32_t generation);
    // Queues what was inflated for index; false when there was no memory for the queue: left
    // out, the entry reads as not prefetched, or the run as not inflated.
    bool enqueue(Inflated inflated) noexcept;
    // Starts over after index, forgetting what was inflated for other entries.
    void restartAfter(std::int32_t index);
    void dropBefore(std::int32_t index);

    // The thread's own, untouched by the caller.
    const std::unique_ptr<CentralDirCursor> m_reader;
    WholeInflater m_inflater;
    std::unique_ptr<std::uint8_t[]> m_input;  // compressed data of the entry being inflated
    std::uint32_t m_inputCapacity = 0;

    platform::Mutex m_mutex;
    platform::ConditionVariable m_changed;
    std::deque<Inflated> m_ready;      // in index order
    std::uint64_t m_readyCost = 0;     // the costs of m_ready, kept as it changes
    std::int32_t m_first = -1;         // the first index of this run; -1 before the first take
    std::int32_t m_next = 0;           // the next index to inflate
    std::int32_t m_finished = 0;       // every index below it is done with, queued or not
    std::int32_t m_wanted = -1;        // the entry the caller takes: runs of one before it are not wanted
    std::uint32_t m_generation = 0;    // changes with every restart
    bool m_stopping = false;
    bool m_awaitingRoom = false;       // the thread waits in reserve()
    std::thread m_thread;
};

}  // namespace zip
