// The prefetch of inflated entries (see entry_prefetch.h).
#include "zip/entry_prefetch.h"

#include <zlib.h>

#include <new>
#include <utility>

#include "platform/files.h"
#include "zip/archive_reader.h"
#include "zip/inflater.h"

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
        (record.method == Z_DEFLATED &&
         record.uncompressedSize <= std::uint64_t{record.compressedSize} * kLargestDeflateRatio) ||
        (record.method == 0 && record.compressedSize == record.uncompressedSize);
    return methodTaken && (record.flags & kFlagEncrypted) == 0 && record.uncompressedSize != 0 &&
           record.uncompressedSize <= EntryPrefetcher::kLargestEntry &&
           record.compressedSize <= EntryPrefetcher::kLargestEntry;
}

// The entry's data, inflated (or read, when stored) and checked against its CRC-32, or nothing
// when it is not one to prefetch or any step fails; the caller's own extraction then meets
// whatever went wrong and reports it.
InflatedData inflateEntry(CentralDirCursor& reader, WholeInflater& inflater, std::vector<std::uint8_t>& input,
                          std::int32_t index)
{
    LocalHeaderLayout layout;
    if (!positionAt(reader, index) || checkLocalHeader(reader, &layout) != kReadOk) return {};
    const CentralRecord& record = reader.current;
    if (!isPrefetchable(record)) return {};
    InflatedData output{std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[record.uncompressedSize]),
                        record.uncompressedSize};
    if (!output.bytes) return {};
    const bool stored = record.method == 0;
    std::uint8_t* const compressed = stored ? output.bytes.get() : (input.resize(record.compressedSize), input.data());
    if (!readArchiveBlock(reader, layout.dataOffset, compressed, record.compressedSize) ||
        (!stored && !inflater.inflate(compressed, record.compressedSize, output.bytes.get(), output.size)) ||
        updateCrc32(0, output.bytes.get(), output.size) != record.crc32) {
        return {};
    }
    return output;
}

}  // namespace

EntryPrefetcher::EntryPrefetcher(std::u16string archivePath)
    : m_archivePath(std::move(archivePath)), m_thread(&EntryPrefetcher::run, this)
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

InflatedData EntryPrefetcher::take(std::int32_t index)
{
    std::unique_lock lock(m_mutex);
    // Taken by the thread already (done or in progress) in this run, or not.
    if (m_first < 0 || index < m_first || index >= m_next) {
        restartAfter(index);
        return {};
    }
    for (;;) {
        while (!m_ready.empty() && m_ready.front().index < index) m_ready.pop_front();  // skipped
        if (!m_ready.empty()) break;
        m_changed.wait(lock);
    }
    InflatedData data = std::move(m_ready.front().data);
    m_ready.pop_front();
    m_first = index + 1;
    m_changed.notify_all();
    return data;
}

void EntryPrefetcher::restartAfter(std::int32_t index)
{
    ++m_generation;
    m_ready.clear();
    m_first = index + 1;
    m_next = index + 1;
    m_changed.notify_all();
}

std::uint64_t EntryPrefetcher::waitingBytes() const
{
    std::uint64_t bytes = 0;
    for (const Inflated& inflated : m_ready) bytes += inflated.data.size;
    return bytes;
}

void EntryPrefetcher::run()
{
    // A reader of its own: the caller's cursor must stay where the caller left it.
    const platform::FileHandle file = platform::openFileForReading(m_archivePath.c_str());
    const std::unique_ptr<CentralDirCursor> reader = file != platform::kNoFile ? openReader(file) : nullptr;
    const std::int32_t entryCount = reader ? reader->entryCount : 0;
    WholeInflater inflater;
    std::vector<std::uint8_t> input;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_stopping || (m_first >= 0 && m_next < entryCount && waitingBytes() < kBudget);
        });
        if (m_stopping) return;
        const std::int32_t index = m_next++;
        const std::uint32_t generation = m_generation;
        lock.unlock();
        Inflated inflated{index, inflateEntry(*reader, inflater, input, index)};
        lock.lock();
        if (generation == m_generation) m_ready.push_back(std::move(inflated));
        m_changed.notify_all();
    }
}

}  // namespace zip
