// What an open archive handle holds. Internal to zip/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"
#include "zip/archive_reader.h"
#include "zip/entry_prefetch.h"
#include "zip/file_closer.h"
#include "zip/zip_archive.h"

namespace zip {

struct ArchiveContext {
    std::unique_ptr<CentralDirCursor> reader;
    // The last entry described for an index of 0 or more; cachedIndex -1 while empty.
    ZipEntryInfo cachedInfo{};
    std::int32_t cachedIndex = -1;
    std::optional<std::string> password;
    std::unique_ptr<std::uint8_t[]> outputBuffer;  // allocated by the first file extraction
    // Ends in "\\" or "/"; empty while unset (a current folder or a given folder too long).
    std::u16string baseFolder;
    // Makes the folders and files below baseFolder, holding the folders it entered for the next
    // entries; null while baseFolder is unset.
    std::unique_ptr<platform::InstallTree> installTree;
    // The archive opened a second time when it was opened, for the prefetch thread: it reads the
    // file this handle reads, whatever the path names later. Null for archives of one entry.
    std::unique_ptr<CentralDirCursor> prefetchReader;
    std::unique_ptr<EntryPrefetcher> prefetcher;  // started on prefetchReader by the first file extraction
    // Closes the files written; made when the archive is opened, it starts its threads when the
    // first file is handed over. Last, so that it is the first to go: its closes end before
    // anything else of the archive is freed.
    std::unique_ptr<FileCloser> closer;
};

// Handles carry a kind tag so that a stray pointer of another kind is refused.
inline constexpr std::int32_t kArchiveHandleKind = 1;

}  // namespace zip

struct ZipArchive {
    std::int32_t kind = zip::kArchiveHandleKind;
    zip::ArchiveContext context;
};

namespace zip {

// ZipOk for a usable archive handle; ZipErrArgs for null, ZipErrHandleKind for another kind.
ZipResult checkHandle(ZipArchiveHandle archive);

// Describes entry index (or the count, for -1) of an open archive; the body of getZipEntry after
// its handle check.
ZipResult describeEntry(ArchiveContext& context, std::int32_t index, ZipEntryInfo* info);

}  // namespace zip
