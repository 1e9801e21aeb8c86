// UTF-8 decoding as Windows does it: valid text, each kind of invalid sequence, and the buffer limit.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

struct DecodeCase {
    const char* what;
    const char* utf8;
    std::u16string expected;
};

TEST(DecodeUtf8, ValidAndInvalidSequences)
{
    const DecodeCase cases[] = {
        {"ASCII", "plugins/x.dll", u"plugins/x.dll"},
        {"Chinese", "\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF", u"客户端"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
        {"stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
        {"two bytes never valid", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte form: lead and first byte, then the rest", "\xE0\x80\xAF", u"\uFFFD\uFFFD"},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD"},
        {"last character before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"never a lead byte", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead before a plain character", "\xF0\x9F\x41", u"\uFFFDA"},
        {"truncated sequence is one replacement", "\xE4\xB8" "x", u"\uFFFDx"},
        {"truncated at the end", "x\xF0\x9F\x8E", u"x\uFFFD"},
        {"0xFF bytes", "test\xFF\xFF test", u"test\uFFFD\uFFFD test"},
        {"GBK bytes: CB B5 happens to be valid", "\xCB\xB5\xC3\xF7.txt", u"\u02F5\uFFFD\uFFFD.txt"},
    };
    for (const DecodeCase& c : cases) {
        char16_t output[64];
        ASSERT_TRUE(platform::decodeUtf8(c.utf8, output, 64)) << c.what;
        EXPECT_EQ(std::u16string(output), c.expected) << c.what;
    }
}

TEST(DecodeUtf8, RefusesWhatDoesNotFitWithItsTerminator)
{
    char16_t output[4];
    EXPECT_TRUE(platform::decodeUtf8("abc", output, 4));
    EXPECT_EQ(std::u16string(output), u"abc");
    EXPECT_FALSE(platform::decodeUtf8("abcd", output, 4));
    // A surrogate pair needs both of its units.
    EXPECT_FALSE(platform::decodeUtf8("ab\xF0\x9F\x8E\xAE", output, 4));
}

TEST(EncodeUtf8, RoundTripsAndReplacesUnpairedSurrogates)
{
    EXPECT_EQ(platform::encodeUtf8(u"客户端/\U0001F3AE.txt"),
              "\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF/\xF0\x9F\x8E\xAE.txt");
    EXPECT_EQ(platform::encodeUtf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
