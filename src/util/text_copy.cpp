#include "util/text_copy.h"

#include <cstring>

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the sequence a lead byte opens; 0 for bytes that open none.
std::size_t SequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

void CopyBounded(char* dst, std::size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    if (src == nullptr) src = "";
    std::size_t len = std::strlen(src);
    if (len < size) {
        std::memcpy(dst, src, len + 1);
        return;
    }
    std::size_t cut = size - 1;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    // When the first byte left out continues a sequence, find that sequence's lead byte (at most three back);
    // if the sequence reaches past the cut it is dropped whole. Bytes that belong to no sequence are kept.
    if (IsContinuation(s[cut])) {
        std::size_t back = cut;
        int steps = 0;
        while (back > 0 && steps < 3 && IsContinuation(s[back])) {
            --back;
            ++steps;
        }
        const std::size_t seq = SequenceLength(s[back]);
        if (seq != 0 && back + seq > cut) cut = back;
    }
    std::memcpy(dst, src, cut);
    dst[cut] = '\0';
}
