#pragma once

#include <cstddef>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

// Upper-case hex, two digits a byte, no separator.
std::string BytesToHex(const std::vector<unsigned char>& bytes);
std::string RawBytesToHex(const unsigned char* data, std::size_t count);
// Lower-case dump: 16 bytes a line behind an 8-digit offset.
std::string HexDump(const std::vector<unsigned char>& bytes);

// Upper-case hex of [first, last); ':' between bytes when withColons is set.
template <typename It>
std::string FormatHexBytes(It first, It last, bool withColons) {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::setfill('0');
    for (It it = first; it != last; ++it) {
        if (withColons && it != first) out << ':';
        out << std::setw(2) << static_cast<unsigned>(static_cast<unsigned char>(*it));
    }
    return out.str();
}

template <typename It>
std::string FormatColonHexBytes(It first, It last) {
    return FormatHexBytes(first, last, true);
}
