// Conversions between the narrow UTF-8 text of archives and command lines and the UTF-16 paths of
// the file layer.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Decodes the NUL-terminated UTF-8 text into output, NUL-terminated, as Windows' UTF-8 conversion
// does: invalid sequences (stray continuation bytes, overlong forms, encoded surrogates, values
// above U+10FFFF, truncated sequences) become U+FFFD, one for each byte that cannot lead and one
// for each broken sequence a lead byte starts (the lead with at most its first continuation byte
// when that byte is out of the lead's range, else with the continuation bytes before the break).
// false, with output unspecified, when the result and its NUL do not fit in capacity units.
bool decodeUtf8(const char* text, char16_t* output, std::size_t capacity);

// UTF-16 to UTF-8 for display; unpaired surrogates become U+FFFD.
std::string encodeUtf8(const std::u16string& text);

}  // namespace platform
