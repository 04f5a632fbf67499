/*
 * Prints OpenSSL big numbers as text and releases the strings OpenSSL allocated for them.
 */
#include "util/bn_text.h"

#include <openssl/crypto.h>

#include "util/ossl_ptr.h"

namespace {

// The copy is taken before OPENSSL_free releases the buffer; a null buffer, which is what a failed
// print returns, gives "".
std::string TakeText(char* text) {
    if (text == nullptr) return std::string();
    std::string out(text);
    OPENSSL_free(text);
    return out;
}

}  // namespace

std::string BignumToHex(const BIGNUM* bn) { return bn == nullptr ? std::string() : TakeText(BN_bn2hex(bn)); }

std::string BignumToDecimal(const BIGNUM* bn) { return bn == nullptr ? std::string() : TakeText(BN_bn2dec(bn)); }

std::string SerialNumberHex(const X509* cert) {
    if (cert == nullptr) return std::string();
    // ASN1_INTEGER_to_BN gives null on failure, which BignumToHex turns into "".
    BignumPtr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    return BignumToHex(bn.get());
}
