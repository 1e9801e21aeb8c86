// The prefetch of inflated entries (see entry_prefetch.h).
#include "zip/entry_prefetch.h"

#include <new>
#include <utility>

namespace zip {
namespace {

// Whether the entry is one to prefetch: not encrypted, not empty, within the size limit, and
// deflated, or stored with its two sizes equal (anything else is left to the streaming path,
// which decides what it leaves behind).
bool isPrefetchable(const CentralRecord& record)
{
    // Deflate expands at most 1032 to 1; a larger claim cannot inflate and is not worth a buffer.
    constexpr std::uint64_t kLargestDeflateRatio = 1032;
    const bool methodTaken =
        (record.method == kMethodDeflated &&
         record.uncompressedSize <= std::uint64_t{record.compressedSize} * kLargestDeflateRatio) ||
        (record.method == kMethodStored && record.compressedSize == record.uncompressedSize);
    return methodTaken && (record.flags & kFlagEncrypted) == 0 && record.uncompressedSize != 0 &&
           record.uncompressedSize <= EntryPrefetcher::kLargestEntry &&
           record.compressedSize <= EntryPrefetcher::kLargestEntry;
}

bool isDataFor(const InflatedData& data, const CentralRecord& record)
{
    return data.bytes && data.crc32 == record.crc32 && data.size == record.uncompressedSize &&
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
    m_changed.notify_all();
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
    for (;;) {
        dropBefore(index);  // skipped: their room goes to the entries after index
        if (index < m_finished) break;
        m_changed.wait(lock);
    }
    InflatedData data;
    if (!m_ready.empty() && m_ready.front().index == index) {
        data = std::move(m_ready.front().data);
        m_readyCost -= m_ready.front().cost;
        m_ready.pop_front();
    }
    m_first = index + 1;
    if (m_awaitingRoom && m_readyCost <= kRefillBelow) m_changed.notify_all();
    if (!isDataFor(data, record)) return {};
    return data;
}

void EntryPrefetcher::dropBefore(std::int32_t index)
{
    if (m_ready.empty() || m_ready.front().index >= index) return;
    while (!m_ready.empty() && m_ready.front().index < index) {
        m_readyCost -= m_ready.front().cost;
        m_ready.pop_front();
    }
    m_changed.notify_all();
}

void EntryPrefetcher::restartAfter(std::int32_t index)
{
    ++m_generation;
    m_ready.clear();
    m_readyCost = 0;
    m_first = index + 1;
    m_next = index + 1;
    m_finished = index + 1;
    m_changed.notify_all();
}

EntryPrefetcher::Planned EntryPrefetcher::plan(std::int32_t index) noexcept
{
    Planned planned;
    try {
        if (!positionAt(*m_reader, index) || checkLocalHeader(*m_reader, &planned.layout) != kReadOk) return planned;
    } catch (const std::bad_alloc&) {
        return planned;  // the list of local headers, gathered at the first check
    }
    planned.record = m_reader->current;
    planned.prefetchable = isPrefetchable(planned.record);
    return planned;
}

// The entry's data, inflated (or read, when stored) and checked against its CRC-32, or nothing
// when any step fails; the caller's own extraction then meets whatever went wrong and reports it.
InflatedData EntryPrefetcher::inflate(const Planned& planned) noexcept
{
    const CentralRecord& record = planned.record;
    InflatedData output{std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[record.uncompressedSize]),
                        record.uncompressedSize, record.crc32, record.compressedSize, record.localHeaderOffset};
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

bool EntryPrefetcher::reserve(std::unique_lock<std::mutex>& lock, std::uint64_t cost, std::uint32_t generation)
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

void EntryPrefetcher::finish(Inflated inflated) noexcept
{
    const std::int32_t index = inflated.index;
    const std::uint64_t cost = inflated.cost;
    try {
        m_ready.push_back(std::move(inflated));
        m_readyCost += cost;
    } catch (const std::bad_alloc&) {
        // Left out: the caller extracts it itself.
    }
    m_finished = index + 1;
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
        if (!reserve(lock, planned.cost(), generation)) continue;
        lock.unlock();
        Inflated inflated{index, planned.prefetchable ? inflate(planned) : InflatedData{}, planned.cost()};
        lock.lock();
        if (generation == m_generation) finish(std::move(inflated));
        m_changed.notify_all();
    }
}

}  // namespace zip
