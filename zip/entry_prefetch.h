// Inflating the entries that follow the one being extracted, on a thread of the archive's own, so
// that a caller extracting in index order has the next entries ready while it writes the current
// one. Internal to zip/; the public contract is in zip_archive.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zip {

// An entry's data; bytes is null for none.
struct InflatedData {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size = 0;
};

class EntryPrefetcher {
public:
    // Entries inflated (or read, when stored) ahead: not encrypted, at most this size.
    static constexpr std::uint32_t kLargestEntry = 2u << 20;
    // Inflated bytes waiting for the caller, at most: enough to keep the thread busy while the
    // caller writes a large entry. With the entry in progress (its input and output) the prefetch
    // holds at most about 8 MiB.
    static constexpr std::uint64_t kBudget = 4u << 20;

    // archivePath: the archive, opened a second time by the thread for a reader of its own.
    explicit EntryPrefetcher(std::u16string archivePath);
    ~EntryPrefetcher();
    EntryPrefetcher(const EntryPrefetcher&) = delete;
    EntryPrefetcher& operator=(const EntryPrefetcher&) = delete;

    // The data of entry index, inflated and checked against its CRC-32, when it was prefetched;
    // waits for it when it is in progress. None when it was not: the caller extracts it itself.
    // Either way the prefetch goes on with the entries after index.
    InflatedData take(std::int32_t index);

private:
    struct Inflated {
        std::int32_t index;
        InflatedData data;  // none: not one to prefetch, or it failed
    };

    void run();
    // Starts over after index, forgetting what was inflated for other entries.
    void restartAfter(std::int32_t index);
    std::uint64_t waitingBytes() const;

    const std::u16string m_archivePath;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Inflated> m_ready;     // in index order, from m_first on
    std::int32_t m_first = -1;        // the first index of this run; -1 before the first take
    std::int32_t m_next = 0;          // the next index to inflate
    std::uint32_t m_generation = 0;   // changes with every restart
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace zip
