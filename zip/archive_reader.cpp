// The reading half of the ZIP layer (see archive_reader.h). Record layouts and the traditional
// encryption follow the PKWARE application note.
#include "zip/archive_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "zip/inflater.h"

namespace zip {
namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralRecordFixedSize = 46;
constexpr std::uint32_t kLocalHeaderFixedSize = 30;
constexpr std::uint32_t kEndSearchLimit = 65535;  // the longest archive comment plus a margin
constexpr std::uint32_t kSearchWindow = 1024;
constexpr std::uint32_t kStreamBufferSize = 65536;  // compressed input per read
constexpr std::uint32_t kEncryptionHeaderSize = 12;
constexpr std::uint16_t kFlagDataDescriptor = 0x8;  // sizes and CRC-32 follow the data

// Traditional PKWARE encryption: three keys stirred by every plain byte.
struct CipherKeys {
    std::uint32_t key[3] = {0x12345678, 0x23456789, 0x34567890};

    void update(std::uint8_t plain)
    {
        key[0] = crcStep(key[0], plain);
        key[1] = (key[1] + (key[0] & 0xFF)) * 134775813 + 1;
        key[2] = crcStep(key[2], static_cast<std::uint8_t>(key[1] >> 24));
    }

    std::uint8_t streamByte() const
    {
        const std::uint32_t temp = (key[2] | 2) & 0xFFFF;
        return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
    }

    void decrypt(std::uint8_t* data, std::uint32_t length)
    {
        for (std::uint32_t k = 0; k < length; ++k) {
            data[k] = static_cast<std::uint8_t>(data[k] ^ streamByte());
            update(data[k]);
        }
    }

private:
    static std::uint32_t crcStep(std::uint32_t crc, std::uint8_t byte)
    {
        static const z_crc_t* const table = get_crc_table();
        return static_cast<std::uint32_t>(table[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
    }
};

}  // namespace

struct EntryStream {
    std::uint8_t input[kStreamBufferSize];
    std::uint32_t inputStart = 0;  // first unconsumed byte of input
    std::uint32_t inputAvailable = 0;
    std::unique_ptr<StreamInflater> inflater;  // for deflated data
    std::uint32_t nextCompressedOffset = 0;  // relative to the archive proper
    std::uint32_t compressedLeft = 0;
    std::uint32_t uncompressedLeft = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
    CipherKeys keys;
    std::uint32_t headerBytesLeft = 0;
    std::uint8_t checkByte = 0;
};

bool ArchiveSource::seek(std::uint64_t position)
{
    if (position > INT32_MAX) return false;
    m_position = static_cast<std::uint32_t>(position);
    return true;
}

bool ArchiveSource::readFile(void* buffer, std::uint32_t length, std::uint32_t* received)
{
    if (m_filePosition != m_position && !platform::seekFile(m_file, m_position)) return false;
    m_filePosition = m_position;
    if (!platform::readFile(m_file, buffer, length, received)) {
        m_filePosition = kUnknownPosition;
        return false;
    }
    m_filePosition += *received;
    return true;
}

bool ArchiveSource::readDirect(void* buffer, std::uint32_t length)
{
    std::uint32_t received = 0;
    if (!readFile(buffer, length, &received) || received != length) return false;
    m_position += length;
    return true;
}

ArchiveSource::ReadAheadWindow* ArchiveSource::fillReadAhead()
{
    ReadAheadWindow& window = m_windows[1 - m_lastUsedWindow];
    window.length = 0;
    std::uint32_t received = 0;
    if (!readFile(window.bytes, kReadAheadSize, &received)) return nullptr;
    window.start = m_position;
    window.length = received;
    return &window;
}

bool ArchiveSource::readBlock(void* buffer, std::uint32_t length)
{
    if (length > kReadAheadSize / 2) return readDirect(buffer, length);
    ReadAheadWindow* window = nullptr;
    for (ReadAheadWindow& candidate : m_windows) {
        if (candidate.holds(m_position, length)) window = &candidate;
    }
    if (window == nullptr) window = fillReadAhead();
    if (window == nullptr || !window->holds(m_position, length)) return false;
    m_lastUsedWindow = static_cast<std::size_t>(window - m_windows);
    std::memcpy(buffer, window->bytes + (m_position - window->start), length);
    m_position += length;
    return true;
}

bool ArchiveSource::readUInt16(std::uint16_t* value)
{
    std::uint8_t bytes[2];
    if (!readBlock(bytes, 2)) return false;
    *value = platform::readLittleEndian16(bytes);
    return true;
}

bool ArchiveSource::readUInt32(std::uint32_t* value)
{
    std::uint8_t bytes[4];
    if (!readBlock(bytes, 4)) return false;
    *value = platform::readLittleEndian32(bytes);
    return true;
}

CentralDirCursor::CentralDirCursor(platform::FileHandle file) : source(file) {}
CentralDirCursor::~CentralDirCursor() = default;

namespace {

// Finds the end-of-central-directory signature nearest the end of the file, searching its last
// 65535 bytes backwards in overlapping windows.
bool findEndRecord(ArchiveSource& source, std::uint32_t* position)
{
    std::uint32_t fileSize = 0;
    if (!source.size(&fileSize)) return false;
    const std::uint32_t searchLimit = std::min(kEndSearchLimit, fileSize);
    std::uint8_t window[kSearchWindow + 4];
    std::uint32_t backDistance = 4;
    while (backDistance < searchLimit) {
        backDistance = std::min(backDistance + kSearchWindow, searchLimit);
        const std::uint32_t windowStart = fileSize - backDistance;
        const std::uint32_t windowLength = std::min<std::uint32_t>(sizeof window, fileSize - windowStart);
        if (!source.seek(windowStart) || !source.readBlock(window, windowLength)) return false;
        for (std::uint32_t offset = windowLength - 4 + 1; offset-- > 0;) {
            if (platform::readLittleEndian32(window + offset) == kEndRecordSignature) {
                *position = windowStart + offset;
                return true;
            }
        }
    }
    return false;
}

bool readEndRecord(CentralDirCursor& cursor)
{
    ArchiveSource& source = cursor.source;
    std::uint32_t signature = 0;
    std::uint16_t thisDisk = 0;
    std::uint16_t centralDirDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t totalEntries = 0;
    std::uint16_t commentLength = 0;
    if (!findEndRecord(source, &cursor.endRecordPosition) || !source.seek(cursor.endRecordPosition) ||
        !source.readUInt32(&signature) || !source.readUInt16(&thisDisk) ||
        !source.readUInt16(&centralDirDisk) || !source.readUInt16(&entriesOnDisk) ||
        !source.readUInt16(&totalEntries) || !source.readUInt32(&cursor.centralDirSize) ||
        !source.readUInt32(&cursor.centralDirOffset) || !source.readUInt16(&commentLength)) {
        return false;
    }
    const std::uint64_t centralDirEnd =
        std::uint64_t{cursor.centralDirOffset} + cursor.centralDirSize;
    if (entriesOnDisk != totalEntries || thisDisk != 0 || centralDirDisk != 0 ||
        cursor.endRecordPosition < centralDirEnd) {
        return false;
    }
    cursor.leadingBytes = static_cast<std::uint32_t>(cursor.endRecordPosition - centralDirEnd);
    cursor.entryCount = entriesOnDisk;
    return true;
}

void goToFirstEntry(CentralDirCursor& cursor)
{
    cursor.currentRecordPosition = cursor.centralDirOffset;
    cursor.currentIndex = 0;
    cursor.currentValid = readCentralRecord(cursor, nullptr, 0) == kReadOk;
}

// false at the end of the list, or when the current record is not valid.
bool goToNextEntry(CentralDirCursor& cursor)
{
    if (!cursor.currentValid || cursor.currentIndex + 1 == cursor.entryCount) return false;
    const CentralRecord& record = cursor.current;
    const std::uint64_t next = std::uint64_t{cursor.currentRecordPosition} + kCentralRecordFixedSize +
                               record.nameLength + record.extraLength + record.commentLength;
    cursor.currentIndex += 1;
    cursor.currentValid = next <= UINT32_MAX;
    if (cursor.currentValid) {
        cursor.currentRecordPosition = static_cast<std::uint32_t>(next);
        cursor.currentValid = readCentralRecord(cursor, nullptr, 0) == kReadOk;
    }
    return cursor.currentValid;
}

bool seekArchive(CentralDirCursor& cursor, std::uint32_t offset)
{
    return cursor.source.seek(std::uint64_t{offset} + cursor.leadingBytes);
}

// Reads every central record's local-header offset, in directory order, up to the first record
// that cannot be read (entries beyond it cannot be reached anyway); sorts them. Leaves the cursor
// on the entry it was on.
void gatherLocalHeaderOffsets(CentralDirCursor& cursor)
{
    const std::int32_t index = cursor.currentIndex;
    const std::uint32_t recordPosition = cursor.currentRecordPosition;
    const CentralRecord record = cursor.current;
    const bool valid = cursor.currentValid;
    std::vector<std::uint32_t>& offsets = cursor.localHeaderOffsets;
    goToFirstEntry(cursor);
    if (cursor.currentValid) {
        do {
            offsets.push_back(cursor.current.localHeaderOffset);
        } while (goToNextEntry(cursor));
    }
    std::sort(offsets.begin(), offsets.end());
    cursor.localHeaderOffsetsGathered = true;
    cursor.currentIndex = index;
    cursor.currentRecordPosition = recordPosition;
    cursor.current = record;
    cursor.currentValid = valid;
}

// Whether the entry whose local header starts at headerOffset and whose data ends at dataEnd has
// that span to itself: no other entry's header starts in it, no other entry starts at the same
// header, and it ends before the central directory.
bool hasOwnSpan(CentralDirCursor& cursor, std::uint32_t headerOffset, std::uint64_t dataEnd)
{
    if (!cursor.localHeaderOffsetsGathered) gatherLocalHeaderOffsets(cursor);
    const std::vector<std::uint32_t>& offsets = cursor.localHeaderOffsets;
    const auto [first, last] = std::equal_range(offsets.begin(), offsets.end(), headerOffset);
    if (last - first != 1) return false;
    const std::uint32_t nextHeader = last == offsets.end() ? UINT32_MAX : *last;
    return dataEnd <= std::min(nextHeader, cursor.centralDirOffset);
}

// Whether the local header's name, at localNameOffset, is the central record's, byte for byte.
bool localNameMatches(CentralDirCursor& cursor, std::uint32_t localNameOffset)
{
    const std::uint16_t length = cursor.current.nameLength;
    std::string centralName(length, '\0');
    std::string localName(length, '\0');
    const std::uint32_t centralNameOffset = cursor.currentRecordPosition + kCentralRecordFixedSize;
    return readArchiveBlock(cursor, centralNameOffset, centralName.data(), length) &&
           readArchiveBlock(cursor, localNameOffset, localName.data(), length) && centralName == localName;
}

}  // namespace

std::unique_ptr<CentralDirCursor> openReader(platform::FileHandle file)
{
    auto cursor = std::make_unique<CentralDirCursor>(file);
    if (!readEndRecord(*cursor)) return nullptr;
    goToFirstEntry(*cursor);
    return cursor;
}

bool positionAt(CentralDirCursor& cursor, std::int32_t index)
{
    if (index < 0 || index >= cursor.entryCount) return false;
    if (index < cursor.currentIndex) goToFirstEntry(cursor);
    while (cursor.currentIndex < index) {
        if (!goToNextEntry(cursor)) return false;
    }
    return cursor.currentValid;
}

int readCentralRecord(CentralDirCursor& cursor, char* name, std::size_t nameCapacity)
{
    ArchiveSource& source = cursor.source;
    std::uint32_t signature = 0;
    if (!seekArchive(cursor, cursor.currentRecordPosition) || !source.readUInt32(&signature)) {
        return kReadIoFailure;
    }
    if (signature != kCentralRecordSignature) return kReadBadArchive;
    CentralRecord record;
    if (!source.readUInt16(&record.versionMadeBy) || !source.readUInt16(&record.versionNeeded) ||
        !source.readUInt16(&record.flags) || !source.readUInt16(&record.method) ||
        !source.readUInt32(&record.dosDateTime) || !source.readUInt32(&record.crc32) ||
        !source.readUInt32(&record.compressedSize) || !source.readUInt32(&record.uncompressedSize) ||
        !source.readUInt16(&record.nameLength) || !source.readUInt16(&record.extraLength) ||
        !source.readUInt16(&record.commentLength) || !source.readUInt16(&record.diskNumberStart) ||
        !source.readUInt16(&record.internalAttributes) ||
        !source.readUInt32(&record.externalAttributes) ||
        !source.readUInt32(&record.localHeaderOffset)) {
        return kReadIoFailure;
    }
    if (name != nullptr) {
        if (record.nameLength >= nameCapacity) return kReadBadArchive;
        if (!source.readBlock(name, record.nameLength)) return kReadIoFailure;
        name[record.nameLength] = '\0';
    }
    cursor.current = record;
    return kReadOk;
}

int checkLocalHeader(CentralDirCursor& cursor, LocalHeaderLayout* layout)
{
    ArchiveSource& source = cursor.source;
    const CentralRecord& central = cursor.current;
    std::uint32_t signature = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t dosDateTime = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    if (!seekArchive(cursor, central.localHeaderOffset) || !source.readUInt32(&signature) ||
        !source.readUInt16(&versionNeeded) || !source.readUInt16(&flags) ||
        !source.readUInt16(&method) || !source.readUInt32(&dosDateTime) ||
        !source.readUInt32(&crc32) || !source.readUInt32(&compressedSize) ||
        !source.readUInt32(&uncompressedSize) || !source.readUInt16(&nameLength) ||
        !source.readUInt16(&extraLength)) {
        return kReadIoFailure;
    }
    const bool sizesFollowData = (flags & kFlagDataDescriptor) != 0;
    if (signature != kLocalHeaderSignature || method != central.method ||
        (central.method != 0 && central.method != Z_DEFLATED) || nameLength != central.nameLength ||
        (!sizesFollowData && (crc32 != central.crc32 || compressedSize != central.compressedSize ||
                              uncompressedSize != central.uncompressedSize))) {
        return kReadBadArchive;
    }
    const std::uint64_t extraOffset =
        std::uint64_t{central.localHeaderOffset} + kLocalHeaderFixedSize + nameLength;
    const std::uint64_t dataEnd = extraOffset + extraLength + central.compressedSize;
    if (!hasOwnSpan(cursor, central.localHeaderOffset, dataEnd) ||
        !localNameMatches(cursor, central.localHeaderOffset + kLocalHeaderFixedSize)) {
        return kReadBadArchive;
    }
    layout->extraOffset = static_cast<std::uint32_t>(extraOffset);
    layout->extraLength = extraLength;
    layout->dataOffset = static_cast<std::uint32_t>(extraOffset + extraLength);
    return kReadOk;
}

bool readArchiveBlock(CentralDirCursor& cursor, std::uint32_t offset, void* buffer,
                      std::uint32_t length)
{
    return seekArchive(cursor, offset) && cursor.source.readBlock(buffer, length);
}

int openEntryStream(CentralDirCursor& cursor, const char* password)
{
    if (!cursor.currentValid) return kReadBadParameter;
    closeEntryStream(cursor);
    LocalHeaderLayout layout;
    if (checkLocalHeader(cursor, &layout) != kReadOk) return kReadBadArchive;
    std::unique_ptr<EntryStream> stream(new (std::nothrow) EntryStream);
    if (!stream) return kReadOutOfMemory;
    const CentralRecord& record = cursor.current;
    stream->method = record.method;
    if (record.method != 0) {
        stream->inflater.reset(new (std::nothrow) StreamInflater);
        if (!stream->inflater) return kReadOutOfMemory;
    }
    stream->compressedLeft = record.compressedSize;
    stream->uncompressedLeft = record.uncompressedSize;
    stream->nextCompressedOffset = layout.dataOffset;
    stream->encrypted = (record.flags & kFlagEncrypted) != 0;
    // With a data descriptor the CRC-32 is not known when the header is written, so the check
    // byte comes from the time field instead.
    stream->checkByte = (record.flags & kFlagDataDescriptor)
                            ? static_cast<std::uint8_t>(record.dosDateTime >> 8)
                            : static_cast<std::uint8_t>(record.crc32 >> 24);
    stream->headerBytesLeft = stream->encrypted ? kEncryptionHeaderSize : 0;
    if (password != nullptr) {
        for (const char* p = password; *p != '\0'; ++p) {
            stream->keys.update(static_cast<std::uint8_t>(*p));
        }
    }
    cursor.stream = std::move(stream);
    return kReadOk;
}

namespace {

// Refills the input buffer from the entry's compressed data; kReadOk also when nothing is left.
int fillInput(CentralDirCursor& cursor, EntryStream& stream)
{
    if (stream.inputAvailable > 0 || stream.compressedLeft == 0) return kReadOk;
    const std::uint32_t length = std::min(kStreamBufferSize, stream.compressedLeft);
    if (!readArchiveBlock(cursor, stream.nextCompressedOffset, stream.input, length)) {
        return kReadIoFailure;
    }
    stream.nextCompressedOffset += length;
    stream.compressedLeft -= length;
    stream.inputStart = 0;
    stream.inputAvailable = length;
    if (stream.encrypted) stream.keys.decrypt(stream.input, length);
    return kReadOk;
}

// Consumes what is buffered of the 12-byte encryption header; its last byte must match the
// check byte, or the password is wrong.
int consumeEncryptionHeader(EntryStream& stream)
{
    const std::uint32_t taken = std::min(stream.headerBytesLeft, stream.inputAvailable);
    if (taken == 0) return kReadOk;
    const std::uint8_t last = stream.input[stream.inputStart + taken - 1];
    stream.inputStart += taken;
    stream.inputAvailable -= taken;
    stream.headerBytesLeft -= taken;
    if (stream.headerBytesLeft == 0 && last != stream.checkByte) return kReadWrongPassword;
    return kReadOk;
}

}  // namespace

int readEntryData(CentralDirCursor& cursor, void* buffer, std::uint32_t length, bool* end)
{
    *end = false;
    if (!cursor.stream) return kReadBadParameter;
    if (length == 0) return 0;
    EntryStream& stream = *cursor.stream;
    auto* output = static_cast<std::uint8_t*>(buffer);
    std::uint32_t space = std::min(length, stream.uncompressedLeft);
    if (space == 0) {
        *end = true;
        return 0;
    }
    std::uint32_t delivered = 0;
    while (space > 0) {
        if (const int status = fillInput(cursor, stream); status != kReadOk) return status;
        if (const int status = consumeEncryptionHeader(stream); status != kReadOk) return status;
        if (stream.inputAvailable == 0 && stream.compressedLeft > 0) continue;  // header took it all
        if (stream.method == 0) {
            // Stored data that runs out before its size would wait forever for more input.
            if (stream.inputAvailable == 0) return kReadBadArchive;
            const std::uint32_t copied = std::min(space, stream.inputAvailable);
            std::memcpy(output + delivered, stream.input + stream.inputStart, copied);
            stream.inputStart += copied;
            stream.inputAvailable -= copied;
            space -= copied;
            stream.uncompressedLeft -= copied;
            delivered += copied;
            if (stream.uncompressedLeft == 0) *end = true;
            continue;
        }
        const StreamInflater::Step step = stream.inflater->inflate(stream.input + stream.inputStart,
                                                                   stream.inputAvailable, output + delivered, space);
        stream.inputStart += step.consumed;
        stream.inputAvailable -= step.consumed;
        delivered += step.produced;
        stream.uncompressedLeft -= step.produced;
        space -= step.produced;
        if (step.result == StreamInflater::Result::kEnd || stream.uncompressedLeft == 0) {
            *end = true;
            return static_cast<int>(delivered);
        }
        if (step.result == StreamInflater::Result::kDamaged) return kReadDamagedData;
    }
    return static_cast<int>(delivered);
}

void closeEntryStream(CentralDirCursor& cursor) { cursor.stream.reset(); }

}  // namespace zip
