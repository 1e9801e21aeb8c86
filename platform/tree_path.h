// Paths below the base folder of an install tree (the calls of files.h that end in "Below"), split
// alike by both back ends.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct TreePath {
    std::u16string base;                  // the base folder without trailing separators but a root's
    std::vector<std::u16string> folders;  // the folder levels below it, outermost first
    std::u16string name;                  // the file's name, for a path that names a file
    std::u16string full;                  // base, folders and name joined by "\\"
    // false: a ".." level, a file path without a name, or folders whose path is not plain. The
    // file's own name is checked by the call that creates it, after its folders were made.
    bool valid = false;
};

// relative below base, split into its levels; "." levels and repeated separators are left out.
// When namesFile, the last level is the file's name, and relative must end in one.
TreePath splitTreePath(const char16_t* base, const char16_t* relative, bool namesFile);

// folder and name with one separator between them.
std::u16string joinedPath(const std::u16string& folder, const std::u16string& name);

}  // namespace platform
