// UTF-8 and UTF-16 conversions of the Windows back end.
#include "platform/text.h"

#include <windows.h>

#include "platform/win32/native.h"

namespace platform {

bool decodeUtf8(const char* text, char16_t* output, std::size_t capacity)
{
    // Flags 0: invalid sequences become U+FFFD instead of failing the call.
    return MultiByteToWideChar(CP_UTF8, 0, text, -1, wide(output),
                               static_cast<int>(capacity)) > 0;
}

std::string encodeUtf8(const std::u16string& text)
{
    if (text.empty()) return {};
    const auto* wideText = wide(text);
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wideText, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wideText, length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace platform
