// UTF-8 and UTF-16 conversions of the POSIX back end, matching what Windows' conversions produce.
#include "platform/text.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct LeadByte {
    int continuations;          // bytes that follow the lead
    unsigned char secondLow;    // allowed range of the first continuation byte; later ones are
    unsigned char secondHigh;   // always 0x80..0xBF
};

// The well-formed UTF-8 table of the Unicode standard: it rules out overlong forms, surrogates
// and values above U+10FFFF through the range of the byte after the lead.
bool describeLead(unsigned char lead, LeadByte* shape)
{
    if (lead >= 0xC2 && lead <= 0xDF) *shape = {1, 0x80, 0xBF};
    else if (lead == 0xE0) *shape = {2, 0xA0, 0xBF};
    else if (lead == 0xED) *shape = {2, 0x80, 0x9F};
    else if (lead >= 0xE1 && lead <= 0xEF) *shape = {2, 0x80, 0xBF};
    else if (lead == 0xF0) *shape = {3, 0x90, 0xBF};
    else if (lead >= 0xF1 && lead <= 0xF3) *shape = {3, 0x80, 0xBF};
    else if (lead == 0xF4) *shape = {3, 0x80, 0x8F};
    else return false;
    return true;
}

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Decodes one character starting at text[*position] and moves past it. An invalid sequence
// yields one U+FFFD, as the Windows conversion does: a byte that cannot lead; a lead with the
// continuation bytes before the first byte that does not continue it; a lead with a first
// continuation byte that makes an overlong form, a surrogate or a value above U+10FFFF.
char32_t decodeOne(const unsigned char* text, std::size_t* position)
{
    const unsigned char lead = text[(*position)++];
    if (lead < 0x80) return lead;
    LeadByte shape{};
    if (!describeLead(lead, &shape)) return kReplacement;
    char32_t value = lead & (0x3F >> shape.continuations);
    for (int k = 0; k < shape.continuations; ++k) {
        const unsigned char next = text[*position];
        if (!isContinuation(next)) return kReplacement;
        ++*position;
        if (k == 0 && (next < shape.secondLow || next > shape.secondHigh)) return kReplacement;
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

void appendUtf8(char32_t value, std::string* out)
{
    if (value < 0x80) {
        out->push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (value >> 6)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (value >> 12)));
        out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (value >> 18)));
        out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool decodeUtf8(const char* text, char16_t* output, std::size_t capacity)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t position = 0;
    std::size_t written = 0;
    while (bytes[position] != 0) {
        const char32_t value = decodeOne(bytes, &position);
        const std::size_t units = value >= 0x10000 ? 2 : 1;
        if (written + units >= capacity) return false;  // keep room for the NUL
        if (units == 2) {
            output[written++] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            output[written++] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            output[written++] = static_cast<char16_t>(value);
        }
    }
    if (written >= capacity) return false;
    output[written] = 0;
    return true;
}

std::string encodeUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char16_t unit = text[k];
        if (isHighSurrogate(unit) && k + 1 < text.size() && isLowSurrogate(text[k + 1])) {
            appendUtf8(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[k + 1]) - 0xDC00),
                       &out);
            ++k;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(kReplacement, &out);
        } else {
            appendUtf8(unit, &out);
        }
    }
    return out;
}

}  // namespace platform
