// What the fuzz targets share: a scratch folder per process, and the checks that end a run with
// abort(), which libFuzzer reports as a crash and keeps the input of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fuzz {

namespace fs = std::filesystem;

// Prints what went wrong and aborts.
[[noreturn]] void fail(const std::string& what);

// An empty folder of the process's own below the temporary folder (TMPDIR), made at first use,
// removed at exit.
const fs::path& scratchFolder();

void writeInput(const fs::path& path, const std::uint8_t* data, std::size_t size);

// Aborts when folder holds anything at its top level besides the names allowed; what is below
// an allowed folder is not looked at.
void expectOnly(const fs::path& folder, std::initializer_list<std::string_view> allowed);

// Removes folder with everything in it; aborts when that fails, since the next input would
// start on leftovers.
void removeFolder(const fs::path& folder);

// Aborts when an entry name breaks what zip_archive.h promises of names: relative (no leading
// separator, no drive prefix) and without parent-folder steps.
void expectRelativeName(std::u16string_view name);

}  // namespace fuzz
