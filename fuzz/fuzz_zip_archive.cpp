// Fuzz target of the ZIP layer's public interface (zip/zip_archive.h). The input is an archive:
// every entry is described and extracted below a base folder, first without a password, then
// with the fixtures' password over what the first pass wrote (which also meets existing and
// read-only files). Aborts when the layer breaks a promise of its header or writes anything
// outside the base folder.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "zip/zip_archive.h"

namespace {

// The password of the encrypted fixture (tests/fixtures/make_archive.py, tree-zip-password).
constexpr const char* kFixturePassword = "secret";

void expectClearedAfterFailure(const ZipEntryInfo& info)
{
    if (info.index != 0 || info.name[0] != 0 || info.uncompressedSize != 0) {
        fuzz::fail("getZipEntry left fields set after a failure");
    }
}

std::int32_t entryCount(ZipArchiveHandle archive)
{
    ZipEntryInfo info;
    if (getZipEntry(archive, -1, &info) != ZipOk || info.name[0] != 0 || info.uncompressedSize != 0) {
        fuzz::fail("the count query failed or filled in more than the count");
    }
    return info.index;
}

void extractEvery(ZipArchiveHandle archive, const std::u16string& baseFolder)
{
    if (setExtractBaseDir(archive, baseFolder.c_str()) != ZipOk) fuzz::fail("base folder refused");
    const std::int32_t count = entryCount(archive);
    ZipEntryInfo info;
    if (getZipEntry(archive, count, &info) != ZipErrArgs) fuzz::fail("an index past the end was not refused");
    for (std::int32_t index = 0; index < count; ++index) {
        if (getZipEntry(archive, index, &info) != ZipOk) {
            expectClearedAfterFailure(info);
            continue;
        }
        fuzz::expectRelativeName(info.name);
        extractZipEntry(archive, index, info.name);
    }
}

void extractWith(const fuzz::fs::path& archivePath, const fuzz::fs::path& baseFolder, const char* password)
{
    const ZipArchiveHandle archive = openZipArchive(archivePath.u16string().c_str(), password);
    if (archive == nullptr) return;
    extractEvery(archive, baseFolder.u16string() + u"/");
    if (closeZipArchive(archive) != ZipOk) fuzz::fail("closing an open archive failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::fs::path& scratch = fuzz::scratchFolder();
    const fuzz::fs::path archivePath = scratch / "archive.zip";
    const fuzz::fs::path inside = scratch / "inside";
    fuzz::writeInput(archivePath, data, size);
    fuzz::fs::create_directory(inside);
    extractWith(archivePath, inside, nullptr);
    extractWith(archivePath, inside, kFixturePassword);
    fuzz::expectOnly(scratch, {"archive.zip", "inside"});
    fuzz::removeFolder(inside);
    return 0;
}
