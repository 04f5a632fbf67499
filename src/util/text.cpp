/*
 * Small text helpers: trimming a fixed set of whitespace bytes, per-byte lowercasing through
 * std::tolower, and decoding UTF-16 big-endian into UTF-8. Utf16BeToUtf8 pairs surrogates itself
 * and emits each resulting code point through AppendUtf8, replacing any unpaired half with U+FFFD.
 */
#include "util/text.h"

#include <cctype>

namespace {

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Picks 1 to 4 bytes by range; for example, U+00E9 is below 0x800, so it becomes 0xC3 0xA9
// (0xC0|0x03, then 0x80|0x29).
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string Trim(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsTrimmed(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && IsTrimmed(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string ToLower(std::string text) {
    // tolower takes an unsigned char value; a plain char of 0x80 or more would be negative.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Utf16BeToUtf8(const unsigned char* data, int32_t length) {
    std::string out;
    if (data == nullptr || length < 2) return out;
    // An odd length drops the final byte: a length of 5 gives 2 units.
    const int32_t units = length / 2;
    auto unitAt = [&](int32_t i) { return static_cast<uint32_t>(data[2 * i] << 8 | data[2 * i + 1]); };
    for (int32_t i = 0; i < units; ++i) {
        uint32_t u = unitAt(i);
        if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate in the last unit, or one followed by anything other than a low
            // surrogate, yields U+FFFD, and the following unit is then read on its own.
            if (i + 1 < units) {
                uint32_t low = unitAt(i + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Combines the pair into one code point: D83D DE00 gives 0x10000 + (0x3D <<
                    // 10) + 0x200 = 0x1F600.
                    AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}
