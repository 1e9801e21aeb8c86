// The reading half of the ZIP layer (see archive_reader.h). Record layouts and the traditional
// encryption follow the PKWARE application note.
#include "zip/archive_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "platform/byte_order.h"
#include "zip/inflater.h"

namespace zip {
namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndRecordSize = 56;  // without the extensible data that no tool writes
constexpr std::uint32_t kZip64LocatorSize = 20;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A 32-bit size or offset field holding this has its value in the ZIP64 extra field.
constexpr std::uint32_t kZip64Escape = 0xFFFFFFFF;
constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralRecordFixedSize = 46;
constexpr std::uint32_t kLocalHeaderFixedSize = 30;
constexpr std::uint32_t kEndSearchLimit = 65535;  // the longest archive comment plus a margin
constexpr std::uint32_t kSearchWindow = 1024;
constexpr std::uint32_t kStreamBufferSize = 65536;  // compressed input per read
constexpr std::uint32_t kEncryptionHeaderSize = 12;
constexpr std::uint16_t kFlagDataDescriptor = 0x8;  // sizes and CRC-32 follow the data

// The table of the CRC-32 steps that the traditional encryption takes a byte at a time (reflected
// polynomial 0xEDB88320), made at compile time.
constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
        table[byte] = crc;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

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
        return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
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
    bool deflateEnded = false;  // the deflate stream reported its end
    bool deflateOverran = false;  // the deflate stream goes on past the entry's size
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

bool ArchiveSource::readUInt64(std::uint64_t* value)
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!readUInt32(&low) || !readUInt32(&high)) return false;
    *value = (std::uint64_t{high} << 32) | low;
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

// The fields of the end records that the reader uses.
struct EndRecordFields {
    std::uint32_t thisDisk = 0;
    std::uint32_t centralDirDisk = 0;
    std::uint64_t entriesOnDisk = 0;
    std::uint64_t totalEntries = 0;
    std::uint64_t centralDirSize = 0;
    std::uint64_t centralDirOffset = 0;
};

bool readClassicEndRecord(ArchiveSource& source, std::uint32_t position, EndRecordFields* end)
{
    std::uint32_t signature = 0;
    std::uint16_t thisDisk = 0;
    std::uint16_t centralDirDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t totalEntries = 0;
    std::uint32_t centralDirSize = 0;
    std::uint32_t centralDirOffset = 0;
    std::uint16_t commentLength = 0;
    if (!source.seek(position) || !source.readUInt32(&signature) || !source.readUInt16(&thisDisk) ||
        !source.readUInt16(&centralDirDisk) || !source.readUInt16(&entriesOnDisk) ||
        !source.readUInt16(&totalEntries) || !source.readUInt32(&centralDirSize) ||
        !source.readUInt32(&centralDirOffset) || !source.readUInt16(&commentLength)) {
        return false;
    }
    *end = {thisDisk, centralDirDisk, entriesOnDisk, totalEntries, centralDirSize, centralDirOffset};
    return true;
}

bool hasZip64Locator(ArchiveSource& source, std::uint32_t endRecordPosition)
{
    std::uint32_t signature = 0;
    return endRecordPosition >= kZip64LocatorSize && source.seek(endRecordPosition - kZip64LocatorSize) &&
           source.readUInt32(&signature) && signature == kZip64LocatorSignature;
}

// Reads the ZIP64 end record, which zip writes in front of its locator, and the locator in front
// of the classic end record, also when every value would fit the classic one (when packing a
// pipe, or asked to). The locator must point at the record, which must follow the central
// directory.
bool readZip64EndRecords(ArchiveSource& source, std::uint32_t endRecordPosition, EndRecordFields* end)
{
    if (endRecordPosition < kZip64LocatorSize + kZip64EndRecordSize) return false;
    std::uint32_t locatorSignature = 0;
    std::uint32_t recordDisk = 0;
    std::uint64_t recordOffset = 0;
    std::uint32_t diskCount = 0;
    std::uint32_t recordSignature = 0;
    std::uint64_t recordSize = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    EndRecordFields zip64;
    if (!source.seek(endRecordPosition - kZip64LocatorSize) || !source.readUInt32(&locatorSignature) ||
        !source.readUInt32(&recordDisk) || !source.readUInt64(&recordOffset) || !source.readUInt32(&diskCount) ||
        !source.seek(endRecordPosition - kZip64LocatorSize - kZip64EndRecordSize) ||
        !source.readUInt32(&recordSignature) || !source.readUInt64(&recordSize) ||
        !source.readUInt16(&versionMadeBy) || !source.readUInt16(&versionNeeded) ||
        !source.readUInt32(&zip64.thisDisk) || !source.readUInt32(&zip64.centralDirDisk) ||
        !source.readUInt64(&zip64.entriesOnDisk) || !source.readUInt64(&zip64.totalEntries) ||
        !source.readUInt64(&zip64.centralDirSize) || !source.readUInt64(&zip64.centralDirOffset)) {
        return false;
    }
    const bool directoryInReach = zip64.centralDirOffset <= INT32_MAX && zip64.centralDirSize <= INT32_MAX;
    if (recordSignature != kZip64EndRecordSignature || recordSize != kZip64EndRecordSize - 12 || recordDisk != 0 ||
        diskCount != 1 || !directoryInReach || recordOffset != zip64.centralDirOffset + zip64.centralDirSize) {
        return false;
    }
    *end = zip64;
    return true;
}

// Whether each value of the classic end record is the ZIP64 record's, or the escape that defers to
// it: readers differ on which of two records that disagree they follow, so neither is taken.
bool agreesWithZip64(const EndRecordFields& classic, const EndRecordFields& zip64)
{
    const auto agrees = [](std::uint64_t value, std::uint64_t zip64Value, std::uint64_t escape) {
        return value == zip64Value || value == escape;
    };
    return agrees(classic.thisDisk, zip64.thisDisk, UINT16_MAX) &&
           agrees(classic.centralDirDisk, zip64.centralDirDisk, UINT16_MAX) &&
           agrees(classic.entriesOnDisk, zip64.entriesOnDisk, UINT16_MAX) &&
           agrees(classic.totalEntries, zip64.totalEntries, UINT16_MAX) &&
           agrees(classic.centralDirSize, zip64.centralDirSize, kZip64Escape) &&
           agrees(classic.centralDirOffset, zip64.centralDirOffset, kZip64Escape);
}

bool readEndRecord(CentralDirCursor& cursor)
{
    ArchiveSource& source = cursor.source;
    EndRecordFields end;
    if (!findEndRecord(source, &cursor.endRecordPosition) ||
        !readClassicEndRecord(source, cursor.endRecordPosition, &end)) {
        return false;
    }
    // The central directory ends where the end records begin.
    std::uint64_t directoryEnd = cursor.endRecordPosition;
    if (hasZip64Locator(source, cursor.endRecordPosition)) {
        EndRecordFields zip64;
        if (!readZip64EndRecords(source, cursor.endRecordPosition, &zip64) || !agreesWithZip64(end, zip64)) {
            return false;
        }
        end = zip64;
        directoryEnd -= kZip64LocatorSize + kZip64EndRecordSize;
    }
    const std::uint64_t centralDirEnd = end.centralDirOffset + end.centralDirSize;
    // More entries than 65535 need ZIP64 truly, and the directory of a file below 4 GiB fits.
    if (end.entriesOnDisk != end.totalEntries || end.totalEntries > UINT16_MAX || end.thisDisk != 0 ||
        end.centralDirDisk != 0 || centralDirEnd > UINT32_MAX || directoryEnd < centralDirEnd) {
        return false;
    }
    cursor.leadingBytes = static_cast<std::uint32_t>(directoryEnd - centralDirEnd);
    cursor.entryCount = static_cast<std::uint16_t>(end.totalEntries);
    cursor.centralDirSize = static_cast<std::uint32_t>(end.centralDirSize);
    cursor.centralDirOffset = static_cast<std::uint32_t>(end.centralDirOffset);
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
    // Gathered aside, so that running out of memory half-way leaves none rather than some twice.
    std::vector<std::uint32_t> offsets;
    goToFirstEntry(cursor);
    if (cursor.currentValid) {
        do {
            offsets.push_back(cursor.current.localHeaderOffset);
        } while (goToNextEntry(cursor));
    }
    std::sort(offsets.begin(), offsets.end());
    cursor.localHeaderOffsets = std::move(offsets);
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

// Whether the local header's name, at localNameOffset, is the central record's, byte for byte;
// compared piece by piece, without taking memory.
bool localNameMatches(CentralDirCursor& cursor, std::uint32_t localNameOffset)
{
    constexpr std::uint32_t kPiece = 256;
    const std::uint16_t length = cursor.current.nameLength;
    const std::uint32_t centralNameOffset = cursor.currentRecordPosition + kCentralRecordFixedSize;
    for (std::uint32_t done = 0; done < length; done += kPiece) {
        const std::uint32_t piece = std::min<std::uint32_t>(kPiece, length - done);
        char centralName[kPiece];
        char localName[kPiece];
        if (!readArchiveBlock(cursor, centralNameOffset + done, centralName, piece) ||
            !readArchiveBlock(cursor, localNameOffset + done, localName, piece) ||
            std::memcmp(centralName, localName, piece) != 0) {
            return false;
        }
    }
    return true;
}

// Finds the ZIP64 extra block in the extra field at extraOffset: the offset and size of its data.
bool findZip64Block(CentralDirCursor& cursor, std::uint32_t extraOffset, std::uint16_t extraLength,
                    std::uint32_t* dataOffset, std::uint16_t* dataSize)
{
    std::uint32_t position = 0;
    while (position + 4 <= extraLength) {
        std::uint8_t header[4];
        if (!readArchiveBlock(cursor, extraOffset + position, header, sizeof header)) return false;
        const std::uint16_t size = platform::readLittleEndian16(header + 2);
        if (platform::readLittleEndian16(header) == kZip64ExtraId) {
            if (position + 4 + size > extraLength) return false;
            *dataOffset = extraOffset + position + 4;
            *dataSize = size;
            return true;
        }
        position += 4 + size;
    }
    return false;
}

// Replaces the fields, given in the order of the file format (size, compressed size, local-header
// offset), that hold the ZIP64 escape with the values of the ZIP64 extra block, which holds only
// those, in that order. A value that needs more than 32 bits belongs to an entry of 4 GiB or
// more, which the layer does not read.
int takeZip64Values(CentralDirCursor& cursor, std::uint32_t extraOffset, std::uint16_t extraLength,
                    std::initializer_list<std::uint32_t*> fields)
{
    std::uint32_t* escaped[3] = {};
    std::size_t escapedCount = 0;
    for (std::uint32_t* field : fields) {
        if (*field == kZip64Escape) escaped[escapedCount++] = field;
    }
    if (escapedCount == 0) return kReadOk;
    std::uint32_t dataOffset = 0;
    std::uint16_t dataSize = 0;
    if (!findZip64Block(cursor, extraOffset, extraLength, &dataOffset, &dataSize) || dataSize < 8 * escapedCount) {
        return kReadBadArchive;
    }
    for (std::size_t k = 0; k < escapedCount; ++k) {
        std::uint8_t bytes[8];
        if (!readArchiveBlock(cursor, dataOffset + 8 * static_cast<std::uint32_t>(k), bytes, sizeof bytes)) {
            return kReadIoFailure;
        }
        const std::uint64_t value =
            (std::uint64_t{platform::readLittleEndian32(bytes + 4)} << 32) | platform::readLittleEndian32(bytes);
        if (value >= kZip64Escape) return kReadBadArchive;
        *escaped[k] = static_cast<std::uint32_t>(value);
    }
    return kReadOk;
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
    const std::uint32_t extraOffset = cursor.currentRecordPosition + kCentralRecordFixedSize + record.nameLength;
    if (const int status = takeZip64Values(cursor, extraOffset, record.extraLength,
                                           {&record.uncompressedSize, &record.compressedSize, &record.localHeaderOffset});
        status != kReadOk) {
        return status;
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
        (central.method != kMethodStored && central.method != kMethodDeflated) ||
        nameLength != central.nameLength || (!sizesFollowData && crc32 != central.crc32)) {
        return kReadBadArchive;
    }
    const std::uint64_t extraOffset =
        std::uint64_t{central.localHeaderOffset} + kLocalHeaderFixedSize + nameLength;
    const std::uint64_t dataEnd = extraOffset + extraLength + central.compressedSize;
    if (!hasOwnSpan(cursor, central.localHeaderOffset, dataEnd) ||
        !localNameMatches(cursor, central.localHeaderOffset + kLocalHeaderFixedSize)) {
        return kReadBadArchive;
    }
    // Sizes written before the data was known may be ZIP64 escapes, with the sizes in the extra
    // field: python's zipfile and zip reading a pipe write them so.
    if (!sizesFollowData &&
        (takeZip64Values(cursor, static_cast<std::uint32_t>(extraOffset), extraLength,
                         {&uncompressedSize, &compressedSize}) != kReadOk ||
         compressedSize != central.compressedSize || uncompressedSize != central.uncompressedSize)) {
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
    if (record.method != kMethodStored) {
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

// Whether the deflate stream, which has given every byte of its entry, ends there: data that goes
// on past its size is as damaged as data that ends before it.
bool deflateEndsHere(CentralDirCursor& cursor, EntryStream& stream)
{
    for (;;) {
        if (fillInput(cursor, stream) != kReadOk) return false;
        std::uint8_t beyond = 0;
        const StreamInflater::Step step =
            stream.inflater->inflate(stream.input + stream.inputStart, stream.inputAvailable, &beyond, 1);
        stream.inputStart += step.consumed;
        stream.inputAvailable -= step.consumed;
        if (step.produced > 0 || step.result == StreamInflater::Result::kDamaged) return false;
        if (step.result == StreamInflater::Result::kEnd) return true;
    }
}

}  // namespace

int readEntryData(CentralDirCursor& cursor, void* buffer, std::uint32_t length, bool* end)
{
    *end = false;
    if (!cursor.stream) return kReadBadParameter;
    if (length == 0) return 0;
    EntryStream& stream = *cursor.stream;
    auto* output = static_cast<std::uint8_t*>(buffer);
    if (stream.deflateOverran) return kReadDamagedData;  // past its size
    std::uint32_t space = std::min(length, stream.uncompressedLeft);
    if (space == 0) {
        *end = true;
        return 0;
    }
    if (stream.deflateEnded) return kReadDamagedData;  // before its size
    std::uint32_t delivered = 0;
    while (space > 0) {
        if (const int status = fillInput(cursor, stream); status != kReadOk) return status;
        if (const int status = consumeEncryptionHeader(stream); status != kReadOk) return status;
        if (stream.inputAvailable == 0 && stream.compressedLeft > 0) continue;  // header took it all
        if (stream.method == kMethodStored) {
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
        if (step.result == StreamInflater::Result::kEnd && stream.uncompressedLeft > 0) {
            // Ended before its size: what came out is delivered, the next read reports the damage.
            stream.deflateEnded = true;
            return delivered > 0 ? static_cast<int>(delivered) : kReadDamagedData;
        }
        if (step.result != StreamInflater::Result::kEnd && stream.uncompressedLeft == 0 &&
            !deflateEndsHere(cursor, stream)) {
            // What came out is delivered, the next read reports the damage.
            stream.deflateOverran = true;
            return static_cast<int>(delivered);
        }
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
