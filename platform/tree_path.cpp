// Paths below the base folder of an install tree (see tree_path.h).
#include "platform/tree_path.h"

#include <string_view>

#include "platform/files.h"

namespace platform {
namespace {

bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// folder without trailing separators, except the one that a root needs ("/", "C:\\").
std::u16string withoutTrailingSeparators(std::u16string folder)
{
    while (folder.size() > 1 && isSeparator(folder.back()) && !(folder.size() == 3 && folder[1] == u':')) {
        folder.pop_back();
    }
    return folder;
}

}  // namespace

std::u16string joinedPath(const std::u16string& folder, const std::u16string& name)
{
    return folder.empty() || isSeparator(folder.back()) ? folder + name : folder + u'\\' + name;
}

TreePath splitTreePath(const char16_t* base, const char16_t* relative, bool namesFile)
{
    TreePath tree;
    tree.base = withoutTrailingSeparators(base);
    const std::u16string_view whole(relative);
    std::u16string_view rest = whole;
    std::u16string_view last;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        last = rest.substr(0, end);
        // A parent step would leave the tree, or climb back into it by another road.
        if (last == u"..") return tree;
        if (!last.empty() && last != u".") tree.folders.emplace_back(last);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    // A file's name is the last level, given as such: not after a separator, not ".".
    const bool endsInName = !whole.empty() && !isSeparator(whole.back()) && last != u".";
    if (namesFile) {
        if (!endsInName) return tree;
        tree.name = tree.folders.back();
        tree.folders.pop_back();
    }
    tree.full = tree.base;
    for (const std::u16string& level : tree.folders) tree.full = joinedPath(tree.full, level);
    tree.valid = isPlainPath(tree.full.c_str());
    if (namesFile) tree.full = joinedPath(tree.full, tree.name);
    return tree;
}

}  // namespace platform
