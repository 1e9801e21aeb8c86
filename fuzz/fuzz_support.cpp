// Shared parts of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/text.h"

namespace fuzz {
namespace {

bool isSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// Removes the scratch folder when the process ends normally (libFuzzer's -runs and
// -max_total_time end with exit()).
struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quenvik-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder in " + pattern);
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

const fs::path& scratchFolder()
{
    static const ScratchFolder folder;
    return folder.path;
}

void writeInput(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) fail("cannot write the input to " + path.string());
}

void expectOnly(const fs::path& folder, std::initializer_list<std::string_view> allowed)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            fail("written outside the folder it was given: " + entry.path().string());
        }
    }
}

void removeFolder(const fs::path& folder)
{
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) fail("cannot remove " + folder.string() + ": " + error.message());
}

void expectRelativeName(std::u16string_view name)
{
    const bool absolute = (!name.empty() && isSeparator(name[0])) || (name.size() >= 2 && name[1] == u':');
    bool parentStep = false;
    for (std::size_t begin = 0; begin <= name.size();) {
        const std::size_t end = std::min(name.size(), name.find_first_of(u"/\\", begin));
        parentStep = parentStep || name.substr(begin, end - begin) == u"..";
        begin = end + 1;
    }
    if (absolute || parentStep) {
        fail("entry name not relative below the base folder: " + platform::encodeUtf8(std::u16string(name)));
    }
}

}  // namespace fuzz
