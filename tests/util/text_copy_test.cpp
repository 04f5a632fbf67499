/*
 * Checks CopyBounded, which copies a C string into a buffer of a given size, always NUL-terminates
 * it, and keeps the text shorter than that size. Each table row fills a buffer with '#' and copies
 * into it. It then checks the exact text and that the terminator lies inside the size. It also
 * checks that the byte just past the size still holds '#'. For valid UTF-8 input it also requires
 * the JSON writer to accept the result, which shows no multibyte character was split. The
 * non-UTF-8 rows show that stray or lone high bytes are cut at the plain byte limit.
 */
#include "util/text_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// One table row: size is the destination capacity in bytes, terminator included, and out is the
// exact text expected after the copy.
struct CopyCase {
    const char* name;
    std::size_t size;
    std::string src;
    std::string out;
    bool utf8;  // the source is valid UTF-8, so the copy must stay valid too
};

// Builds n back-to-back copies of s, used for inputs made only of multibyte characters.
std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kE = "\xC3\xA9";              // é, 2 bytes
const std::string kEuro = "\xE2\x82\xAC";       // €, 3 bytes
const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes

TEST(CopyBounded, CutsOnCharacterBoundaries) {
    // Worked example: with size 256 there are 255 usable bytes, which hold exactly 85 three-byte
    // euro signs. With size 8 and "abcd" before a 4-byte character, only 3 of its bytes would fit,
    // so the whole character is dropped.
    const CopyCase cases[] = {
        {"255 into 256 whole", 256, std::string(255, 'a'), std::string(255, 'a'), true},
        {"300 cut to 255", 256, std::string(300, 'b'), std::string(255, 'b'), true},
        {"country field of 10 gives 7", 8, "ABCDEFGHIJ", "ABCDEFG", true},
        {"empty", 16, "", "", true},
        {"2-byte character across the limit dropped", 8, "abcdef" + kE + "x", "abcdef", true},
        {"2-byte character that fits kept", 9, "abcdef" + kE + "x", "abcdef" + kE, true},
        {"3-byte character just after the limit", 8, "abcdefg" + kEuro, "abcdefg", true},
        {"3-byte character across the limit, one byte in", 8, "abcdef" + kEuro, "abcdef", true},
        {"3-byte character across the limit, two bytes in", 8, "abcde" + kEuro, "abcde", true},
        {"4-byte character across the limit, three bytes in", 8, "abcd" + kSmile + "z", "abcd", true},
        {"4-byte character across the limit, one byte in", 8, "abcdef" + kSmile, "abcdef", true},
        {"4-byte character that fits kept", 9, "abc" + kSmile + "zz", "abc" + kSmile + "z", true},
        {"only multibyte characters", 256, Repeat(kEuro, 100), Repeat(kEuro, 85), true},
        {"size 1 gives the empty text", 1, "abc", "", true},
        {"non-UTF-8 bytes kept", 256, std::string(300, '\xFF'), std::string(255, '\xFF'), false},
        {"stray continuation bytes kept", 8, "a" + std::string(10, '\x80'), "a" + std::string(6, '\x80'), false},
        {"Latin-1 path bytes kept", 8, "caf\xE9-\xE0-\xFC", "caf\xE9-\xE0-", false},
        {"complete character before a stray byte kept", 8, "abcd" + kE + "\x80\x80", "abcd" + kE + "\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is larger than every size in the table, so the byte at index size can be
        // inspected. The '#' fill makes any write past the limit visible.
        char buf[300];
        std::memset(buf, '#', sizeof buf);
        ASSERT_LE(c.size, sizeof buf);
        CopyBounded(buf, c.size, c.src.c_str());
        EXPECT_EQ(std::string(buf), c.out);
        // A length below size proves the terminator was written inside the given capacity.
        EXPECT_LT(std::strlen(buf), c.size);
        // Only a size smaller than the buffer leaves a byte past the limit to inspect.
        if (c.size < sizeof buf) {
            EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
        }
        // A split sequence makes the JSON writer throw type_error.316.
        if (c.utf8) {
            EXPECT_NO_THROW((void)nlohmann::json(std::string(buf)).dump());
        }
    }
}

// The array forms take the capacity from the array type, so an 8-byte array keeps 7 characters. A
// null source gives the empty text, and a size of 0 writes nothing at all, not even a terminator.
TEST(CopyBounded, Overloads) {
    char eight[8];
    CopyBounded(eight, std::string("ABCDEFGHIJ"));
    EXPECT_STREQ(eight, "ABCDEFG");
    CopyBounded(eight, "xy");
    EXPECT_STREQ(eight, "xy");
    CopyBounded(eight, sizeof eight, static_cast<const char*>(nullptr));
    EXPECT_STREQ(eight, "");
    char untouched[2] = {'q', '\0'};
    CopyBounded(untouched, 0, "abc");
    EXPECT_EQ(untouched[0], 'q');
}

}  // namespace
