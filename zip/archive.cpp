// Opening and closing archives, and the handle check every operation starts with.
#include <new>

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

ZipArchiveHandle openZipArchive(const char16_t* path, const char* password)
{
    if (path == nullptr) return nullptr;
    std::unique_ptr<ZipArchive> archive(new (std::nothrow) ZipArchive);
    if (!archive) return nullptr;
    zip::ArchiveContext& context = archive->context;
    if (password != nullptr) context.password = password;
    context.archivePath = path;
    // A current folder too long for the path buffers leaves the base folder unset.
    const std::u16string currentFolder = platform::currentFolder();
    if (!currentFolder.empty()) zip::assignBaseFolder(context, currentFolder.c_str());
    const platform::FileHandle file = platform::openFileForReading(path);
    if (file == platform::kNoFile) return nullptr;
    context.reader = zip::openReader(file);
    if (!context.reader) return nullptr;
    return archive.release();
}

ZipResult closeZipArchive(ZipArchiveHandle archive)
{
    if (const ZipResult check = zip::checkHandle(archive); check != ZipOk) return check;
    delete archive;
    return ZipOk;
}
