// Path rules of the ZIP layer (see entry_paths.h).
#include "zip/entry_paths.h"

#include <algorithm>
#include <iterator>

namespace zip {

bool assignBaseFolder(ArchiveContext& context, const char16_t* folder)
{
    // Unset first, so that a folder not set, for its length or for lack of memory, leaves none set
    // rather than the one before.
    context.installTree.reset();
    context.baseFolder.clear();
    std::u16string base = folder;
    if (base.empty() || !isSeparator(base.back())) base += u'\\';
    if (base.size() >= static_cast<std::size_t>(kZipMaxPath)) return false;
    context.installTree = std::make_unique<platform::InstallTree>(base);
    context.baseFolder = std::move(base);
    return true;
}

namespace {

// Where the rest of the name starts once one cleaning rule has been applied, or 0 when none
// applies.
std::size_t afterUnsafePrefix(const std::u16string& text)
{
    if (text.size() >= 2 && text[1] == u':') return 2;  // drive prefix, whatever its letter
    if (!text.empty() && isSeparator(text[0])) return 1;
    if (text.size() >= 3 && text[0] == u'.' && text[1] == u'.' && isSeparator(text[2])) return 3;
    // A parent-folder step inside the name: everything up to and including it goes.
    static const char16_t* const kParentSteps[] = {u"\\..\\", u"\\../", u"/../", u"/..\\"};
    for (const char16_t* step : kParentSteps) {
        const std::size_t found = text.find(step);
        if (found != std::u16string::npos) return found + 4;
    }
    // So does one that ends the name, or is all of it: nothing is left.
    const bool endsInParentStep = text.size() >= 3 && text.compare(text.size() - 2, 2, u"..") == 0 &&
                                  isSeparator(text[text.size() - 3]);
    if (text == u".." || endsInParentStep) return text.size();
    return 0;
}

}  // namespace

void sanitizeEntryName(char16_t* name)
{
    std::u16string text = name;
    for (std::size_t skip = afterUnsafePrefix(text); skip != 0; skip = afterUnsafePrefix(text)) {
        text.erase(0, skip);
    }
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = u'\0';
}

}  // namespace zip
