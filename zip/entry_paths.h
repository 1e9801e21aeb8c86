// Path rules of the ZIP layer: separators, the base folder, and the cleaning of entry names.
// Internal to zip/.
#pragma once

#include <string>

#include "zip/archive_context.h"

namespace zip {

inline bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// Absolute: starts with a separator, or with a drive letter and a colon.
inline bool isAbsolutePath(const std::u16string& path)
{
    return (!path.empty() && isSeparator(path[0])) || (path.size() >= 2 && path[1] == u':');
}

// Sets the base folder, appending "\\" unless it ends in a separator; false, leaving it unset,
// when the result does not fit the layer's path buffers. Out of memory, it throws with the base
// folder unset.
bool assignBaseFolder(ArchiveContext& context, const char16_t* folder);

// Cleans a decoded entry name in place so that it stays below the base folder: drops drive
// prefixes, leading separators and parent-folder steps until none is left.
void sanitizeEntryName(char16_t* name);

}  // namespace zip
