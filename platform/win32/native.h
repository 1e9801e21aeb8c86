// The layer's UTF-16 text as the wide strings of the Windows API: both are UTF-16 code units on
// Windows, so the same memory serves both.
#pragma once

#include <string>

namespace platform {

inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* wide(const std::u16string& text) { return wide(text.c_str()); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace platform
