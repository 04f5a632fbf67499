#include "util/text_copy.h"

#include <cstring>

void CopyBounded(char* dst, std::size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    if (src == nullptr) src = "";
    std::size_t len = std::strlen(src);
    if (len < size) {
        std::memcpy(dst, src, len + 1);
        return;
    }
    std::size_t cut = size - 1;
    // If the byte after the cut continues a sequence, back off to that sequence's lead byte and drop it whole.
    auto isCont = [&](std::size_t i) { return (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80; };
    if (isCont(cut)) {
        std::size_t back = cut;
        int steps = 0;
        while (back > 0 && steps < 3 && isCont(back)) {
            --back;
            ++steps;
        }
        unsigned char lead = static_cast<unsigned char>(src[back]);
        // Only a real lead byte (11xxxxxx) marks a sequence to drop; stray continuation bytes are kept.
        if ((lead & 0xC0) == 0xC0) cut = back;
    }
    std::memcpy(dst, src, cut);
    dst[cut] = '\0';
}
