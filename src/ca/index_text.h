// Line handling shared by the readers of index.txt.
#pragma once

#include <openssl/bn.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/ossl_ptr.h"

// Calls visit(line) for every line up to each LF (the LF not included), and for a last line without one.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            visit(std::string_view(text).substr(start));
            return;
        }
        visit(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

// line without the spaces, tabs, CRs and LFs at both ends (Trim of util/text.h), as a view into it: a reader of a
// large database makes no copy of each line.
inline std::string_view TrimIndexLine(std::string_view line) {
    constexpr std::string_view kTrimmed = " \t\r\n";
    const std::size_t first = line.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(kTrimmed) - first + 1);
}

// Fields of a trimmed line split at every tab; two tabs in a row give an empty field. The views point into
// line.
inline std::vector<std::string_view> SplitIndexFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// A serial field as a number, only when the whole field is hexadecimal (an optional leading "-" included):
// BN_hex2bn alone stops at the first other character, and "10G0" would read as 0x10, another certificate.
inline BignumPtr ParseIndexSerial(std::string_view field) {
    const std::string text(field);
    BIGNUM* bn = nullptr;
    const int used = BN_hex2bn(&bn, text.c_str());
    BignumPtr number(bn);
    if (used <= 0 || static_cast<std::size_t>(used) != text.size()) return nullptr;
    return number;
}
