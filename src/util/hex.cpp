/*
 * Turns bytes into hexadecimal text. RawBytesToHex writes two uppercase digits per byte with no
 * separators; HexDump writes lowercase rows of sixteen bytes, each row led by an eight-digit
 * offset.
 */
#include "util/hex.h"

#include <cstdio>

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

}  // namespace

std::string RawBytesToHex(const unsigned char* data, std::size_t count) {
    std::string out;
    if (data == nullptr) return out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += kUpperDigits[data[i] >> 4];
        out += kUpperDigits[data[i] & 0x0F];
    }
    return out;
}

std::string BytesToHex(const std::vector<unsigned char>& bytes) { return RawBytesToHex(bytes.data(), bytes.size()); }

std::string HexDump(const std::vector<unsigned char>& bytes) {
    std::string out;
    const std::size_t n = bytes.size();
    // A row takes at most 58 characters: 10 for the offset and 3 per byte. For 20 bytes, 2 rows
    // reserve 116.
    out.reserve((n / 16 + 1) * 58);
    char offset[32];
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 16 == 0) {
            std::snprintf(offset, sizeof offset, "%08zx: ", i);
            out += offset;
        }
        out += kLowerDigits[bytes[i] >> 4];
        out += kLowerDigits[bytes[i] & 0x0F];
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    if (n % 16 != 0) out += '\n';
    return out;
}
