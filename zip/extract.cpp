// Extraction to disk: the base folder, folder creation, and writing an entry's data to its file.
#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "platform/files.h"
#include "zip/archive_context.h"
#include "zip/entry_paths.h"
#include "zip/inflater.h"

namespace zip {
namespace {

bool fitsPathBuffer(const std::u16string& path) { return path.size() < std::size_t{kZipMaxPath}; }

// Below the base folder (the install folder), folders and files are made by the file layer's
// install-tree calls, which follow no link a user planted there. An absolute target is the
// caller's own choice of place: its folders are made as its path names them.

// Creates the folders of a folder entry, unless its path does not fit. Its result is always ZipOk,
// made or not.
ZipResult extractFolder(ArchiveContext& context, const std::u16string& target)
{
    if (isAbsolutePath(target)) {
        if (fitsPathBuffer(target)) platform::createFolders(target.c_str());
    } else if (context.installTree && fitsPathBuffer(context.baseFolder + target)) {
        context.installTree->createFolders(target.c_str());
    }
    return ZipOk;
}

// Creates the output file of a file entry, with its missing folders; kNoFile when its path cannot
// be composed or the file cannot be created.
platform::FileHandle createEntryFile(ArchiveContext& context, const std::u16string& target,
                                     std::uint32_t attributes)
{
    const std::size_t lastSeparator = target.find_last_of(u"\\/");
    const std::u16string folderPart = target.substr(0, lastSeparator == std::u16string::npos ? 0 : lastSeparator + 1);
    if (isAbsolutePath(folderPart)) {
        if (!fitsPathBuffer(target)) return platform::kNoFile;
        platform::createFolders(folderPart.c_str());
        return platform::createOutputFile(target.c_str(), attributes);
    }
    if (!context.installTree || !fitsPathBuffer(context.baseFolder + target)) return platform::kNoFile;
    return context.installTree->createOutputFile(target.c_str(), attributes);
}

// createEntryFile, tried again once the closes of this archive's own files have ended when it
// fails while some were pending: one of them may be the file (an entry of the same name earlier in
// the archive), in use until it is closed. So no extraction fails on a close of the layer's own,
// and none returns ZipErrFile while a close is pending. Pending is asked before the first try: a
// close that ends during it may have been what made it fail.
platform::FileHandle createEntryFileAfterCloses(ArchiveContext& context, const std::u16string& target,
                                                std::uint32_t attributes)
{
    const bool closing = context.closer->anyPending();
    const platform::FileHandle file = createEntryFile(context, target, attributes);
    if (file != platform::kNoFile || !closing) return file;
    context.closer->finishPending();
    return createEntryFile(context, target, attributes);
}

// Streams the current entry's data into file, past its first alreadyWritten bytes (written from
// the prefetch's runs, the same pieces, whose CRC-32 is writtenCrc); on success stamps the entry's
// times on it. The CRC-32 checked is that of the bytes in the file: the prefetch's reading of the
// bytes skipped here may differ from this one (a file changed meanwhile, a flaky share).
ZipResult writeEntryData(ArchiveContext& context, platform::FileHandle file, const ZipEntryInfo& info,
                         std::uint32_t alreadyWritten, std::uint32_t writtenCrc)
{
    CentralDirCursor& reader = *context.reader;
    if (!context.outputBuffer) {
        context.outputBuffer.reset(new (std::nothrow) std::uint8_t[kOutputBufferSize]);
        if (!context.outputBuffer) return ZipErrWrite;
    }
    std::uint8_t* const buffer = context.outputBuffer.get();
    // A failure here shows up as a bad-parameter status at the first read.
    openEntryStream(reader, context.password ? context.password->c_str() : nullptr);
    std::uint32_t crc = writtenCrc;
    std::uint32_t toSkip = alreadyWritten;
    for (;;) {
        bool end = false;
        const int delivered = readEntryData(reader, buffer, kOutputBufferSize, &end);
        if (delivered == kReadWrongPassword) return ZipErrPassword;
        if (delivered < 0) return ZipErrInflate;
        const auto length = static_cast<std::uint32_t>(delivered);
        const std::uint32_t skipped = std::min(toSkip, length);
        toSkip -= skipped;
        if (length > skipped && !platform::writeFile(file, buffer + skipped, length - skipped)) return ZipErrWrite;
        crc = updateCrc32(crc, buffer + skipped, length - skipped);
        if (end) {
            // Data that decompresses cleanly can still be damaged; the CRC-32 tells.
            if (crc != reader.current.crc32) return ZipErrInflate;
            platform::setFileTimes(file, info.creationTime, info.accessTime, info.writeTime);
            return ZipOk;
        }
        if (length == 0) return ZipErrInflate;
    }
}

// Writes a run inflated ahead into file as the streaming path would: the same pieces in the same
// order, so that a full disk leaves the same file behind.
bool writeRun(platform::FileHandle file, const InflatedData& run)
{
    for (std::uint32_t offset = 0; offset < run.size; offset += kOutputBufferSize) {
        const std::uint32_t length = std::min(kOutputBufferSize, run.size - offset);
        if (!platform::writeFile(file, run.bytes.get() + offset, length)) return false;
    }
    return true;
}

// The prefetch thread on the archive's second reader; null when it cannot start (no memory, no
// thread), and every entry is then streamed by the caller.
std::unique_ptr<EntryPrefetcher> startPrefetcher(std::unique_ptr<CentralDirCursor>& reader)
{
    try {
        return std::make_unique<EntryPrefetcher>(std::move(reader));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The entry's data, or its first run, from the prefetch, started here for archives of more than
// one entry.
InflatedData takePrefetched(ArchiveContext& context, std::int32_t index)
{
    if (!context.prefetcher && context.prefetchReader) context.prefetcher = startPrefetcher(context.prefetchReader);
    if (!context.prefetcher) return {};
    return context.prefetcher->take(index, context.reader->current);
}

// Writes the current entry's data into file: what the prefetch has of it, then the rest, if any,
// streamed here. On success stamps the entry's times on it.
ZipResult writeEntry(ArchiveContext& context, std::int32_t index, platform::FileHandle file, const ZipEntryInfo& info)
{
    std::uint32_t written = 0;
    std::uint32_t writtenCrc = 0;
    for (InflatedData run = takePrefetched(context, index); run.bytes; run = context.prefetcher->takeMore(index)) {
        if (!writeRun(file, run)) return ZipErrWrite;
        written += run.size;
        writtenCrc = run.crc32ToEnd;
        if (run.last) {
            platform::setFileTimes(file, info.creationTime, info.accessTime, info.writeTime);
            return ZipOk;
        }
    }
    return writeEntryData(context, file, info, written, writtenCrc);
}

// The output file of one extraction, closed here when the extraction fails; a file written
// completely is released to the archive's closer.
class OutputFile {
public:
    explicit OutputFile(platform::FileHandle file) : m_file(file) {}
    ~OutputFile() { platform::closeFile(m_file); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    platform::FileHandle handle() const { return m_file; }
    platform::FileHandle release() { return std::exchange(m_file, platform::kNoFile); }

private:
    platform::FileHandle m_file;
};

ZipResult extractEntry(ArchiveContext& context, std::int32_t index, const std::u16string& target)
{
    CentralDirCursor& reader = *context.reader;
    if (index < 0 || index >= reader.entryCount) return ZipErrArgs;
    if (!positionAt(reader, index)) return ZipErrCorrupt;
    ZipEntryInfo info;
    if (const ZipResult described = describeEntry(context, index, &info); described != ZipOk) {
        return described;
    }
    if (info.attributes & platform::kAttributeDirectory) return extractFolder(context, target);
    OutputFile file(createEntryFileAfterCloses(context, target, info.attributes));
    if (file.handle() == platform::kNoFile) return ZipErrFile;
    const ZipResult result = writeEntry(context, index, file.handle(), info);
    closeEntryStream(reader);
    if (result == ZipOk) context.closer->close(index, file.release());
    return result;
}

}  // namespace
}  // namespace zip

ZipResult setExtractBaseDir(ZipArchiveHandle archive, const char16_t* folder)
{
    if (const ZipResult check = zip::checkHandle(archive); check != ZipOk) return check;
    if (folder == nullptr) return ZipErrArgs;
    try {
        return zip::assignBaseFolder(archive->context, folder) ? ZipOk : ZipErrFile;
    } catch (...) {
        return ZipErrFile;  // out of memory, with the base folder unset
    }
}

ZipResult waitZipEntryClosed(ZipArchiveHandle archive, std::int32_t index)
{
    if (const ZipResult check = zip::checkHandle(archive); check != ZipOk) return check;
    if (index < 0 || index >= archive->context.reader->entryCount) return ZipErrArgs;
    return archive->context.closer->closed(index) ? ZipOk : ZipErrWrite;
}

ZipResult extractZipEntry(ZipArchiveHandle archive, std::int32_t index, const char16_t* target)
{
    if (const ZipResult check = zip::checkHandle(archive); check != ZipOk) return check;
    if (target == nullptr) return ZipErrArgs;
    try {
        return zip::extractEntry(archive->context, index, target);
    } catch (...) {
        zip::closeEntryStream(*archive->context.reader);
        return ZipErrWrite;  // out of memory; the output file, if made, is closed
    }
}
