// Fuzz target of the text conversions (platform/text.h). The input's first byte is the capacity
// of an output buffer of exactly that size, the rest the text; its bytes are also read as UTF-16
// units for encodeUtf8. Checks what the header promises: the decoded text and its NUL fit the
// capacity or the call says false; invalid bytes never survive (decoding, encoding and decoding
// again changes nothing, and without U+FFFD the text comes back unchanged); encoding gives valid
// UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/text.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The whole decoded text: each byte gives at most one unit, so its length and a NUL always fit.
std::u16string decodeAll(const std::string& text)
{
    const std::size_t capacity = std::strlen(text.c_str()) + 1;
    std::unique_ptr<char16_t[]> output(new char16_t[capacity]);
    if (!platform::decodeUtf8(text.c_str(), output.get(), capacity)) fuzz::fail("decoding into a buffer large enough failed");
    return output.get();
}

void checkCapacity(const std::string& text, const std::u16string& decoded, std::size_t capacity)
{
    std::unique_ptr<char16_t[]> output(new char16_t[capacity]);
    const bool fits = platform::decodeUtf8(text.c_str(), output.get(), capacity);
    if (fits != (decoded.size() < capacity)) fuzz::fail("decodeUtf8's answer disagrees with the capacity");
    if (fits && decoded != output.get()) fuzz::fail("decoding into a smaller buffer gave another text");
}

void checkRoundTrip(const std::string& text, const std::u16string& decoded)
{
    const std::string encoded = platform::encodeUtf8(decoded);
    if (decodeAll(encoded) != decoded) fuzz::fail("decoding its own encoding changed the text");
    if (decoded.find(kReplacement) == std::u16string::npos && encoded != text.c_str()) {
        fuzz::fail("text decoded without replacements does not encode back to itself");
    }
}

void checkEncoding(const std::uint8_t* data, std::size_t size)
{
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    const std::string encoded = platform::encodeUtf8(units);
    const std::string upToNul = encoded.c_str();
    if (platform::encodeUtf8(decodeAll(upToNul)) != upToNul) fuzz::fail("encodeUtf8 wrote invalid UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u16string decoded = decodeAll(text);
    checkCapacity(text, decoded, data[0]);
    checkRoundTrip(text, decoded);
    checkEncoding(data + 1, size - 1);
    return 0;
}
