// Fuzz target of the install loop (zip/unpack_package.h). The input is a package; it is unpacked
// into an install folder where its first four file entries meet obstacles made beforehand:
//   1st  a read-only file
//   2nd  a file held open for reading, with an older "_old" copy beside it
//   3rd  a folder, not empty
//   4th  a file held open for writing, whose "_old" copy is read-only
// The POSIX back end's share-mode locks conflict between open files of one process too, so the
// handles held here stand in for a running client. Aborts when anything is written outside the
// install folder or a reported name is not relative.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/files.h"
#include "zip/unpack_package.h"

namespace {

constexpr std::size_t kObstacles = 4;

bool isSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// The names of the first file entries, as the loop will see them.
std::vector<std::u16string> firstFileNames(const std::u16string& package)
{
    std::vector<std::u16string> names;
    const ZipArchiveHandle archive = openZipArchive(package.c_str(), nullptr);
    if (archive == nullptr) return names;
    ZipEntryInfo info;
    getZipEntry(archive, -1, &info);
    for (std::int32_t index = 0, count = info.index; index < count && names.size() < kObstacles; ++index) {
        if (getZipEntry(archive, index, &info) != ZipOk) continue;
        const std::u16string name = info.name;
        fuzz::expectRelativeName(name);
        if (!name.empty() && !isSeparator(name.back())) names.push_back(name);
    }
    closeZipArchive(archive);
    return names;
}

void makeParentFolders(const std::u16string& path)
{
    const std::size_t separator = path.find_last_of(u"/\\");
    if (separator != std::u16string::npos) platform::createFolders(path.substr(0, separator).c_str());
}

// A closed file at path, made through the file layer as the loop would see it.
void makeFile(const std::u16string& path, std::uint32_t attributes)
{
    makeParentFolders(path);
    platform::closeFile(platform::createOutputFile(path.c_str(), attributes));
}

// Makes the obstacle of the position-th file entry; returns a handle to hold through the
// unpacking, or kNoFile.
platform::FileHandle makeObstacle(std::size_t position, const std::u16string& path)
{
    const std::u16string aside = path + u"_old";
    switch (position) {
    case 0:
        makeFile(path, platform::kAttributeReadOnly);
        return platform::kNoFile;
    case 1:
        makeFile(aside, 0);
        makeFile(path, 0);
        return platform::openFileForReading(path.c_str());
    case 2:
        makeFile(path + u"/inside.txt", 0);
        return platform::kNoFile;
    default:
        makeFile(aside, platform::kAttributeReadOnly);
        makeParentFolders(path);
        return platform::createOutputFile(path.c_str(), 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::fs::path& scratch = fuzz::scratchFolder();
    const fuzz::fs::path package = scratch / "package.zip";
    const fuzz::fs::path install = scratch / "install";
    fuzz::writeInput(package, data, size);
    fuzz::fs::create_directory(install);

    const std::vector<std::u16string> names = firstFileNames(package.u16string());
    std::vector<platform::FileHandle> held;
    for (std::size_t position = 0; position < names.size(); ++position) {
        held.push_back(makeObstacle(position, install.u16string() + u"/" + names[position]));
    }
    unpackPackage(package.u16string(), install.u16string(), [](const UnpackedEntry& entry) {
        if (entry.described) fuzz::expectRelativeName(entry.name);
        return true;
    });
    for (const platform::FileHandle file : held) platform::closeFile(file);

    fuzz::expectOnly(scratch, {"package.zip", "install"});
    fuzz::removeFolder(install);
    return 0;
}
