/*
 * Base64-encodes a byte vector through a base64 filter BIO pushed onto a memory BIO, returning ""
 * on any failure.
 */
#include "util/base64.h"

#include <climits>

#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

std::string Base64Encode(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return "";
    ScopedErrMark mark;
    BIO* b64 = BIO_new(BIO_f_base64());
    if (b64 == nullptr) return "";
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* mem = BIO_new(BIO_s_mem());
    if (mem == nullptr) {
        // Nothing owns b64 before the push, so it has to be freed here by hand.
        BIO_free(b64);
        return "";
    }
    BioPtr chain(BIO_push(b64, mem));
    // BIO_write takes an int count: larger inputs go in pieces, which the filter joins seamlessly.
    const unsigned char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const int piece = static_cast<int>(left > static_cast<std::size_t>(INT_MAX) ? INT_MAX : left);
        const int written = BIO_write(chain.get(), p, piece);
        if (written <= 0) return "";
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    // The flush makes the filter write out its final partial group with padding; one input byte,
    // for example, becomes two characters and "==". Without it that tail would be lost.
    if (BIO_flush(chain.get()) != 1) return "";
    BUF_MEM* buf = nullptr;
    BIO_get_mem_ptr(mem, &buf);
    if (buf == nullptr) return "";
    return std::string(buf->data, buf->length);
}
