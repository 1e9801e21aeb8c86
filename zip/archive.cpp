// Opening and closing archives, and the handle check every operation starts with.
#include <memory>

#include "platform/files.h"
#include "zip/archive_context.h"
#include "zip/entry_paths.h"

namespace zip {

ZipResult checkHandle(ZipArchiveHandle archive)
{
    if (archive == nullptr) return ZipErrArgs;
    if (archive->kind != kArchiveHandleKind) return ZipErrHandleKind;
    return ZipOk;
}

}  // namespace zip

namespace {

// The archive at path opened a second time, for the prefetch thread; null when it cannot be, or
// when what it finds is not the directory that reader found.
std::unique_ptr<zip::CentralDirCursor> openPrefetchReader(const char16_t* path, const zip::CentralDirCursor& reader)
{
    const platform::FileHandle file = platform::openFileForReading(path);
    if (file == platform::kNoFile) return nullptr;
    std::unique_ptr<zip::CentralDirCursor> second = zip::openReader(file);
    const bool sameDirectory = second && second->entryCount == reader.entryCount &&
                               second->leadingBytes == reader.leadingBytes &&
                               second->centralDirOffset == reader.centralDirOffset &&
                               second->centralDirSize == reader.centralDirSize;
    return sameDirectory ? std::move(second) : nullptr;
}

ZipArchiveHandle openArchive(const char16_t* path, const char* password)
{
    auto archive = std::make_unique<ZipArchive>();
    zip::ArchiveContext& context = archive->context;
    if (password != nullptr) context.password = password;
    // A current folder too long for the path buffers leaves the base folder unset.
    const std::u16string currentFolder = platform::currentFolder();
    if (!currentFolder.empty()) zip::assignBaseFolder(context, currentFolder.c_str());
    const platform::FileHandle file = platform::openFileForReading(path);
    if (file == platform::kNoFile) return nullptr;
    context.reader = zip::openReader(file);
    if (!context.reader) return nullptr;
    context.closer = std::make_unique<zip::FileCloser>(context.reader->entryCount);
    // Opened now, not when the prefetch starts: by then the path may name another file.
    if (context.reader->entryCount >= 2) context.prefetchReader = openPrefetchReader(path, *context.reader);
    return archive.release();
}

}  // namespace

ZipArchiveHandle openZipArchive(const char16_t* path, const char* password)
{
    if (path == nullptr) return nullptr;
    try {
        return openArchive(path, password);
    } catch (...) {
        return nullptr;  // out of memory
    }
}

ZipResult closeZipArchive(ZipArchiveHandle archive)
{
    if (const ZipResult check = zip::checkHandle(archive); check != ZipOk) return check;
    zip::FileCloser& closer = *archive->context.closer;
    closer.finishPending();
    const bool closeFailed = closer.anyFailed();
    delete archive;
    return closeFailed ? ZipErrWrite : ZipOk;
}
