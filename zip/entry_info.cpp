// Entry descriptions (getZipEntry): safe names, attributes, times and sizes from an entry's records.
#include "zip/entry_info.h"

#include <algorithm>
#include <vector>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/text.h"
#include "zip/archive_context.h"
#include "zip/entry_paths.h"

namespace zip {

std::uint32_t attributesFromExternal(std::uint16_t versionMadeBy, std::uint32_t externalAttributes)
{
    const unsigned host = versionMadeBy >> 8;
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        return externalAttributes & (platform::kAttributeReadOnly | platform::kAttributeHidden |
                                     platform::kAttributeSystem | platform::kAttributeDirectory |
                                     platform::kAttributeArchive);
    }
    // Unix mode in the high half: S_IFDIR is bit 30 there, owner write (0200) bit 23.
    std::uint32_t attributes = platform::kAttributeArchive;
    if (externalAttributes & (1u << 30)) attributes |= platform::kAttributeDirectory;
    if (!(externalAttributes & (1u << 23))) attributes |= platform::kAttributeReadOnly;
    return attributes;
}

namespace {

// A signed 32-bit Unix time as a FileTime; already UTC.
platform::FileTime fromUnixTime(const std::uint8_t* bytes)
{
    const auto seconds = static_cast<std::int32_t>(platform::readLittleEndian32(bytes));
    return static_cast<platform::FileTime>(std::int64_t{seconds} + 11644473600LL) * 10000000ULL;
}

// Finds the first extended-timestamp block ("UT", 0x5455) of an extra field: its data offset and
// the end of its data within the field.
bool findTimestampBlock(const std::uint8_t* extra, std::size_t length, std::size_t* data,
                        std::size_t* dataEnd)
{
    std::size_t position = 0;
    while (position + 4 < length) {
        const std::size_t size = platform::readLittleEndian16(extra + position + 2);
        if (extra[position] == 'U' && extra[position + 1] == 'T') {
            *data = position + 4;
            *dataEnd = std::min(position + 4 + size, length);
            return true;
        }
        position += 4 + size;
    }
    return false;
}

}  // namespace

EntryTimes entryTimes(std::uint32_t dosDateTime, const std::uint8_t* extra, std::size_t extraLength)
{
    platform::FileTime dosTime = kZipInvalidDosTime;
    platform::dosDateTimeToFileTime(dosDateTime, &dosTime);
    EntryTimes times{dosTime, dosTime, dosTime};
    std::size_t position = 0;
    std::size_t end = 0;
    if (!findTimestampBlock(extra, extraLength, &position, &end)) return times;
    const std::uint8_t flags = extra[position++];
    // The block carries, in this order and as flagged: modification, access, creation time.
    platform::FileTime* const flagged[] = {&times.write, &times.access, &times.creation};
    for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (position + 4 > end) break;
        *flagged[bit] = fromUnixTime(extra + position);
        position += 4;
    }
    return times;
}

namespace {

ZipResult describeFromRecords(ArchiveContext& context, std::int32_t index, ZipEntryInfo* info)
{
    CentralDirCursor& reader = *context.reader;
    if (index < -1 || index >= reader.entryCount) return ZipErrArgs;
    if (index >= 0 && index == context.cachedIndex) {
        *info = context.cachedInfo;
        return ZipOk;
    }
    if (index == -1) {
        *info = ZipEntryInfo{};
        info->index = reader.entryCount;
        return ZipOk;
    }
    char name[kZipMaxPath];
    LocalHeaderLayout layout;
    if (!positionAt(reader, index) || readCentralRecord(reader, name, sizeof name) != kReadOk ||
        checkLocalHeader(reader, &layout) != kReadOk) {
        return ZipErrCorrupt;
    }
    std::vector<std::uint8_t> extra(layout.extraLength);
    if (!extra.empty() && !readArchiveBlock(reader, layout.extraOffset, extra.data(), layout.extraLength)) {
        return ZipErrRead;
    }
    ZipEntryInfo described{};
    described.index = index;
    // Names are taken as UTF-8 whatever the archive's flags say; a name below 260 bytes always
    // fits 260 units.
    if (!platform::decodeUtf8(name, described.name, kZipMaxPath)) return ZipErrCorrupt;
    sanitizeEntryName(described.name);
    const CentralRecord& record = reader.current;
    described.attributes = attributesFromExternal(record.versionMadeBy, record.externalAttributes);
    // A name ending in a separator is a folder, whatever its attributes say: jar tools, for one,
    // give folders none.
    if (record.nameLength > 0 && isSeparator(static_cast<char16_t>(name[record.nameLength - 1]))) {
        described.attributes |= platform::kAttributeDirectory;
    }
    const EntryTimes times = entryTimes(record.dosDateTime, extra.data(), extra.size());
    described.accessTime = times.access;
    described.creationTime = times.creation;
    described.writeTime = times.write;
    described.compressedSize = record.compressedSize;
    described.uncompressedSize = record.uncompressedSize;
    *info = described;
    context.cachedInfo = described;
    context.cachedIndex = index;
    return ZipOk;
}

}  // namespace

ZipResult describeEntry(ArchiveContext& context, std::int32_t index, ZipEntryInfo* info)
{
    try {
        return describeFromRecords(context, index, info);
    } catch (...) {
        return ZipErrRead;  // out of memory for the records
    }
}

}  // namespace zip

ZipResult getZipEntry(ZipArchiveHandle archive, std::int32_t index, ZipEntryInfo* info)
{
    if (info != nullptr) {
        info->index = 0;
        info->name[0] = u'\0';
        info->uncompressedSize = 0;
    }
    if (const ZipResult check = zip::checkHandle(archive); check != ZipOk) return check;
    if (info == nullptr) return ZipErrArgs;
    return zip::describeEntry(archive->context, index, info);
}
