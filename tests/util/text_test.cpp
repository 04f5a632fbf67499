/*
 * Table tests for three text helpers. Trim strips only space, tab, LF and CR from both ends.
 * ToLower folds ASCII letters and passes every other byte through, NUL included. Utf16BeToUtf8
 * decodes big-endian UTF-16 given as a byte pointer and a signed length into UTF-8, replacing
 * unpaired surrogates.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TrimCase {
    const char* name;
    std::string in;
    std::string out;
};

// Vertical tab, form feed and 0xA0 must survive, so Trim is narrower than an isspace-based trim.
TEST(Trim, StripsOnlySpaceTabLfCr) {
    const TrimCase cases[] = {
        {"leading tab and space, trailing CR LF", "\t  key = value\r\n", "key = value"},
        {"vertical tab and form feed stay", "\vvalue\f", "\vvalue\f"},
        {"inner whitespace stays", " a \t b ", "a \t b"},
        {"spaces only", "    ", ""},
        {"all four only", " \t\r\n", ""},
        {"empty", "", ""},
        {"nothing to strip", "x", "x"},
        {"bytes above 0x7F are not whitespace", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << c.name;
}

TEST(ToLower, FoldsAsciiAndKeepsHighBytes) {
    // 0xC9 and 0xE9 are negative as plain char; they must pass through untouched and without undefined behaviour.
    EXPECT_EQ(ToLower("AbC-XYZ\xC9\xE9 Z9"), "abc-xyz\xC9\xE9 z9");
    // The length-4 constructor keeps the embedded NUL, which must not end the conversion early.
    EXPECT_EQ(ToLower(std::string("\xFF\x80\x00Q", 4)), std::string("\xFF\x80\x00q", 4));
    EXPECT_EQ(ToLower(""), "");
}

struct Utf16Case {
    const char* name;
    std::vector<unsigned char> in;
    std::string out;
};

// An unpaired high or low surrogate becomes one replacement sequence each. A high surrogate
// followed by an ordinary unit is replaced without swallowing that unit, so "A" still appears. A
// trailing odd byte is ignored, so a length of 1 yields nothing.
TEST(Utf16BeToUtf8, ConvertsUnitsAndReplacesLoneSurrogates) {
    const Utf16Case cases[] = {
        {"surrogate pair", {0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},
        {"high surrogate before a plain unit",
         {0xD8, 0x3D, 0x00, 0x41},
         "\xEF\xBF\xBD"
         "A"},
        {"lone low surrogate", {0xDE, 0x00}, "\xEF\xBF\xBD"},
        {"odd last byte dropped", {0x00, 0x41, 0x00}, "A"},
        {"high surrogate at the end", {0x00, 0x41, 0xD8, 0x3D}, "A\xEF\xBF\xBD"},
        {"two-byte character", {0x00, 0xE9}, "\xC3\xA9"},
        {"three-byte BMP character", {0x20, 0xAC}, "\xE2\x82\xAC"},
        {"last BMP unit", {0xFF, 0xFD}, "\xEF\xBF\xBD"},
        {"NUL unit kept as a byte", {0x00, 0x00, 0x00, 0x42}, std::string("\0B", 2)},
        {"length 1", {0x41}, ""},
        {"length 0", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16BeToUtf8(c.in.data(), static_cast<int32_t>(c.in.size())), c.out) << c.name;
    }
    const unsigned char two[] = {0x00, 0x41};
    // A null pointer or a negative length gives the empty string.
    EXPECT_EQ(Utf16BeToUtf8(nullptr, 2), "");
    EXPECT_EQ(Utf16BeToUtf8(two, -2), "");
}

}  // namespace
