// The prefetch of inflated entries (see entry_prefetch.h).
#include "zip/entry_prefetch.h"

#include <new>
#include <utility>

namespace zip {
namespace {

// Whether the entry is one to prefetch: not encrypted, not empty, and deflated, or stored with its
// two sizes equal (anything else is left to the caller's streaming path, which decides what it
// leaves behind).
bool isPrefetchable(const CentralRecord& record)
{
    // Deflate expands at most 1032 to 1; a larger claim cannot inflate and is not worth a buffer.
    constexpr std::uint64_t kLargestDeflateRatio = 1032;
    const bool methodTaken =
        (record.method == kMethodDeflated &&
         record.uncompressedSize <= std::uint64_t{record.compressedSize} * kLargestDeflateRatio) ||
        (record.method == kMethodStored && record.compressedSize == record.uncompressedSize);
    return methodTaken && (record.flags & kFlagEncrypted) == 0 && record.uncompressedSize != 0;
}

bool isDataFor(const InflatedData& data, const CentralRecord& record)
{
    return data.bytes && data.crc32 == record.crc32 && data.uncompressedSize == record.uncompressedSize &&
           data.compressedSize == record.compressedSize && data.localHeaderOffset == record.localHeaderOffset;
}

}  // namespace

EntryPrefetcher::EntryPrefetcher(std::unique_ptr<CentralDirCursor> reader)
    : m_reader(std::move(reader)), m_thread(&EntryPrefetcher::run, this)
{
}

EntryPrefetcher::~EntryPrefetcher()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notifyAll();
    m_thread.join();
}

InflatedData EntryPrefetcher::take(std::int32_t index, const CentralRecord& record)
{
    std::unique_lock lock(m_mutex);
    // In this run, taken by the thread already (done or in progress) or the one it takes next.
    const bool coming = m_first >= 0 && index >= m_first && index <= m_next && index < m_reader->entryCount;
    if (!coming) {
        restartAfter(index);
        return {};
    }
    m_wanted = index;
    InflatedData data = takeRun(lock, index);
    m_first = index + 1;
    if (!isDataFor(data, record)) return {};
    return data;
}

InflatedData EntryPrefetcher::takeMore(std::int32_t index)
{
    std::unique_lock lock(m_mutex);
    return takeRun(lock, index);
}

InflatedData EntryPrefetcher::takeRun(std::unique_lock<platform::Mutex>& lock, std::int32_t index)
{
    const auto queued = [&] { return !m_ready.empty() && m_ready.front().index == index; };
    for (;;) {
        dropBefore(index);  // skipped: their room goes to the entries after index
        if (queued() || index < m_finished) break;
        m_changed.wait(lock);
    }
    InflatedData data;
    if (queued()) {
        data = std::move(m_ready.front().data);
        m_readyCost -= m_ready.front().cost;
        m_ready.pop_front();
    }
    if (m_awaitingRoom && m_readyCost <= kRefillBelow) m_changed.notifyAll();
    return data;
}

void EntryPrefetcher::dropBefore(std::int32_t index)
{
    if (m_ready.empty() || m_ready.front().index >= index) return;
    while (!m_ready.empty() && m_ready.front().index < index) {
        m_readyCost -= m_ready.front().cost;
        m_ready.pop_front();
    }
    m_changed.notifyAll();
}

void EntryPrefetcher::restartAfter(std::int32_t index)
{
    ++m_generation;
    m_ready.clear();
    m_readyCost = 0;
    m_first = index + 1;
    m_next = index + 1;
    m_finished = index + 1;
    m_wanted = index;
    m_changed.notifyAll();
}

EntryPrefetcher::Planned EntryPrefetcher::plan(std::int32_t index) noexcept
{
    Planned planned;
    if (!positionAt(*m_reader, index) || !isPrefetchable(m_reader->current)) return planned;
    planned.record = m_reader->current;
    const bool whole =
        planned.record.uncompressedSize <= kLargestEntry && planned.record.compressedSize <= kLargestEntry;
    try {
        // Runs are read through the entry's stream, which checks the local header when it opens.
        if (whole && checkLocalHeader(*m_reader, &planned.layout) != kReadOk) return planned;
    } catch (const std::bad_alloc&) {
        return planned;  // the list of local headers, gathered at the first check
    }
    planned.handling = whole ? Handling::kWhole : Handling::kInRuns;
    return planned;
}

// The entry's data, inflated (or read, when stored) and checked against its CRC-32, or nothing
// when any step fails; the caller's own extraction then meets whatever went wrong and reports it.
InflatedData EntryPrefetcher::inflate(const Planned& planned) noexcept
{
    const CentralRecord& record = planned.record;
    InflatedData output{std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[record.uncompressedSize]),
                        record.uncompressedSize, true, record.crc32, record.crc32, record.uncompressedSize,
                        record.compressedSize, record.localHeaderOffset};
    if (!output.bytes) return {};
    const bool stored = record.method == kMethodStored;
    if (!stored && m_inputCapacity < record.compressedSize) {
        // Exactly as large as needed, so that the input stays within the bound it is counted at;
        // the smaller one goes first, or both would be held for a moment.
        m_input.reset();
        m_input.reset(new (std::nothrow) std::uint8_t[record.compressedSize]);
        m_inputCapacity = m_input ? record.compressedSize : 0;
        if (!m_input) return {};
    }
    std::uint8_t* const compressed = stored ? output.bytes.get() : m_input.get();
    if (!readArchiveBlock(*m_reader, planned.layout.dataOffset, compressed, record.compressedSize) ||
        (!stored && !m_inflater.inflate(compressed, record.compressedSize, output.bytes.get(), output.size)) ||
        updateCrc32(0, output.bytes.get(), output.size) != record.crc32) {
        return {};
    }
    return output;
}

bool EntryPrefetcher::reserve(std::unique_lock<platform::Mutex>& lock, std::uint64_t cost, std::uint32_t generation)
{
    if (m_readyCost + cost > kBudget) {
        m_awaitingRoom = true;
        m_changed.wait(lock, [&] {
            return m_stopping || generation != m_generation ||
                   (m_readyCost <= kRefillBelow && m_readyCost + cost <= kBudget);
        });
        m_awaitingRoom = false;
    }
    return !m_stopping && generation == m_generation;
}

bool EntryPrefetcher::enqueue(Inflated inflated) noexcept
{
    const std::uint64_t cost = inflated.cost;
    try {
        m_ready.push_back(std::move(inflated));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_readyCost += cost;
    return true;
}

InflatedData EntryPrefetcher::readRun(const CentralRecord& record, std::uint32_t& crc, bool* more) noexcept
{
    *more = false;
    InflatedData run{std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kRunSize]), 0, false, crc,
                     record.crc32, record.uncompressedSize, record.compressedSize, record.localHeaderOffset};
    if (!run.bytes) return {};
    static_assert(kRunSize % kOutputBufferSize == 0, "a run holds whole pieces of the output buffer");
    while (run.size < kRunSize) {
        bool end = false;
        const int delivered = readEntryData(*m_reader, run.bytes.get() + run.size, kOutputBufferSize, &end);
        if (delivered <= 0 && !end) break;  // the caller meets the failure itself
        const auto length = static_cast<std::uint32_t>(delivered);
        crc = updateCrc32(crc, run.bytes.get() + run.size, length);
        run.crc32ToEnd = crc;
        run.size += length;
        if (end) {
            run.last = crc == record.crc32;
            return run;
        }
        // A short piece comes only before the entry's end or a failure.
        if (length < kOutputBufferSize) break;
    }
    *more = run.size == kRunSize;
    return run;
}

void EntryPrefetcher::streamInRuns(std::unique_lock<platform::Mutex>& lock, std::int32_t index,
                                   const CentralRecord& record, std::uint32_t generation)
{
    lock.unlock();
    bool more = false;
    try {
        more = openEntryStream(*m_reader, nullptr) == kReadOk;
    } catch (const std::bad_alloc&) {
        // The list of local headers, gathered at the first check: left to the caller.
    }
    std::uint32_t crc = 0;
    lock.lock();
    // A caller gone past index has dropped every run queued, so reserve() finds room at once.
    while (more && reserve(lock, kRunCost, generation) && m_wanted <= index) {
        lock.unlock();
        InflatedData run = readRun(record, crc, &more);
        lock.lock();
        // A run left out would leave a gap: the caller goes on from the runs before it.
        if (generation != m_generation || !run.bytes || run.size == 0 ||
            !enqueue(Inflated{index, std::move(run), kRunCost})) {
            break;
        }
        m_changed.notifyAll();
    }
    closeEntryStream(*m_reader);
    if (generation == m_generation) m_finished = index + 1;
}

void EntryPrefetcher::run() noexcept
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || (m_first >= 0 && m_next < m_reader->entryCount); });
        if (m_stopping) return;
        const std::int32_t index = m_next++;
        const std::uint32_t generation = m_generation;
        lock.unlock();
        const Planned planned = plan(index);
        lock.lock();
        if (planned.handling == Handling::kInRuns) {
            streamInRuns(lock, index, planned.record, generation);
        } else if (reserve(lock, planned.cost(), generation)) {
            lock.unlock();
            Inflated inflated{index, planned.handling == Handling::kWhole ? inflate(planned) : InflatedData{},
                              planned.cost()};
            lock.lock();
            if (generation == m_generation) {
                enqueue(std::move(inflated));
                m_finished = index + 1;
            }
        }
        m_changed.notifyAll();
    }
}

}  // namespace zip
