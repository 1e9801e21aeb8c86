// The reading half of the ZIP layer: end-record search, central-directory walk, local-header
// checks and entry data streams (stored or deflated, optionally with traditional encryption).
// Internal to zip/; the public interface is zip_archive.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/files.h"

namespace zip {

// Statuses of the reader's operations.
enum EntryReadStatus : int {
    kReadOk = 0,
    kReadIoFailure = -1,       // a failed or short read, or a position out of reach
    kReadBadParameter = -102,  // no open stream, or no valid current entry
    kReadBadArchive = -103,    // a signature or consistency check failed
    kReadOutOfMemory = -104,
    kReadWrongPassword = -106,
    kReadDamagedData = -107,  // deflated data that does not inflate, or ends too soon
};

// The archive file. Positions are relative to the start of the file. Small reads (header fields,
// names, extra fields) are served from read-ahead windows: walking the records field by field
// would otherwise cost a system call per field. There are two, so that the central directory and
// the local headers, read in turn for every entry, each keep their own. Reads longer than half a
// window go straight to the file.
class ArchiveSource {
public:
    static constexpr std::uint32_t kReadAheadSize = 4096;

    explicit ArchiveSource(platform::FileHandle file) : m_file(file) {}
    ~ArchiveSource() { platform::closeFile(m_file); }
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    bool size(std::uint32_t* size) const { return platform::fileSize(m_file, size); }
    // Positions beyond 2 GiB are out of reach, as for the file layer's seek.
    bool seek(std::uint64_t position);
    // Header fields, little-endian. A field that reaches past the end of the file fails.
    bool readUInt16(std::uint16_t* value);
    bool readUInt32(std::uint32_t* value);
    bool readUInt64(std::uint64_t* value);
    // Reads exactly length bytes at the current position and moves past them; a short read fails.
    bool readBlock(void* buffer, std::uint32_t length);

private:
    static constexpr std::uint32_t kUnknownPosition = UINT32_MAX;

    // Reads at m_position, seeking only when the file is elsewhere; does not move m_position.
    bool readFile(void* buffer, std::uint32_t length, std::uint32_t* received);
    struct ReadAheadWindow {
        std::uint32_t start = 0;   // file position of bytes[0]
        std::uint32_t length = 0;  // valid bytes; 0 while empty
        std::uint8_t bytes[kReadAheadSize];

        bool holds(std::uint32_t position, std::uint32_t count) const
        {
            return position >= start && std::uint64_t{position} + count <= std::uint64_t{start} + length;
        }
    };

    bool readDirect(void* buffer, std::uint32_t length);
    // Refills the window used least recently from the current position; null on a read error.
    ReadAheadWindow* fillReadAhead();

    platform::FileHandle m_file;
    std::uint32_t m_position = 0;
    std::uint32_t m_filePosition = kUnknownPosition;  // the file's own position, to skip needless seeks
    ReadAheadWindow m_windows[2];
    std::size_t m_lastUsedWindow = 0;
};

// General-purpose flag of an entry whose data is encrypted.
inline constexpr std::uint16_t kFlagEncrypted = 0x1;
// The compression methods the layer reads: the data as it is, or deflated.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// The fields of a central-directory record, in the order of the file format.
struct CentralRecord {
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t dosDateTime = 0;  // time in the low 16 bits, date in the high 16 bits
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
};

// Where an entry's pieces lie, from its local header; offsets relative to the archive proper.
struct LocalHeaderLayout {
    std::uint32_t dataOffset = 0;
    std::uint32_t extraOffset = 0;
    std::uint16_t extraLength = 0;
};

struct EntryStream;

// The reader state of one open archive.
struct CentralDirCursor {
    explicit CentralDirCursor(platform::FileHandle file);
    ~CentralDirCursor();
    CentralDirCursor(const CentralDirCursor&) = delete;
    CentralDirCursor& operator=(const CentralDirCursor&) = delete;

    ArchiveSource source;
    std::uint16_t entryCount = 0;
    // Bytes in front of the archive proper (a stub); added to every stored offset.
    std::uint32_t leadingBytes = 0;
    std::int32_t currentIndex = 0;
    std::uint32_t currentRecordPosition = 0;
    bool currentValid = false;
    std::uint32_t endRecordPosition = 0;
    std::uint32_t centralDirSize = 0;
    std::uint32_t centralDirOffset = 0;
    CentralRecord current;
    std::unique_ptr<EntryStream> stream;
    // Every entry's local-header offset, sorted; gathered at the first local-header check.
    std::vector<std::uint32_t> localHeaderOffsets;
    bool localHeaderOffsetsGathered = false;
};

// Opens a reader over file, which it then owns (also on failure): null when no usable
// end-of-central-directory record is found.
std::unique_ptr<CentralDirCursor> openReader(platform::FileHandle file);

// Moves the cursor to entry index; false when it cannot be reached (index out of range, or an
// unreadable record on the way).
bool positionAt(CentralDirCursor& cursor, std::int32_t index);

// Reads the current entry's central record again; with a name buffer, also its name, followed by
// a NUL. A name that does not fit with its NUL fails with kReadBadArchive. The cursor's copy of
// the record changes only when everything was read.
int readCentralRecord(CentralDirCursor& cursor, char* name, std::size_t nameCapacity);

// Checks the current entry's local header against its central record: the same signature-checked
// fields and name, and a header and data that share no byte with another entry's or with the
// central directory (archives whose entries all point at one stream would otherwise unpack it
// once per entry).
int checkLocalHeader(CentralDirCursor& cursor, LocalHeaderLayout* layout);

// Reads length bytes at an offset relative to the archive proper.
bool readArchiveBlock(CentralDirCursor& cursor, std::uint32_t offset, void* buffer,
                      std::uint32_t length);

// Opens the data stream of the current entry, closing one still open; password may be null.
int openEntryStream(CentralDirCursor& cursor, const char* password);

// The pieces in which extraction reads entry data and writes it out: the size of its output buffer,
// one per archive. 64 KiB rather than 16: a quarter as many write calls and inflate window copies,
// which the unpack benchmark shows as about a tenth of the time.
inline constexpr std::uint32_t kOutputBufferSize = 65536;

// Delivers up to length bytes of entry data, never beyond the central uncompressed size; *end is
// set once the entry is complete. Returns the count delivered or a negative status.
int readEntryData(CentralDirCursor& cursor, void* buffer, std::uint32_t length, bool* end);

void closeEntryStream(CentralDirCursor& cursor);

}  // namespace zip
