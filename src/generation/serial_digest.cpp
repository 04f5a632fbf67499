/*
 * Picks the message digest for signing from the app's hash choice, refuses key and digest pairs
 * listed as unverifiable, and sets certificate serial numbers from text or random bytes.
 * GetSelectedDigest and SigningDigestFor read app.selectedHashAlgo through DigestForHashAlgo; both
 * UnverifiableSignatureRefusal overloads reduce their input to a signature family and a digest NID
 * for one shared table. CheckSerialText and ApplySerialNumber both parse through ParseSerialText,
 * so text the check accepts is text the apply step can use.
 */
#include "generation/serial_digest.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "settings/app_state.h"
#include "util/ossl_ptr.h"

namespace {

// The earliest queued error, removed from the queue; "" when none.
std::string TakeEarliestError() {
    // ERR_get_error pops the oldest entry; any later entries stay in the queue.
    unsigned long code = ERR_get_error();
    if (code == 0) return "";
    char buf[256] = {0};
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

bool Reject(std::string* err, const std::string& message) {
    if (err) *err = message;
    return false;
}

}  // namespace

const EVP_MD* GetSelectedDigest() { return DigestForHashAlgo(app.selectedHashAlgo); }

const EVP_MD* DigestForHashAlgo(int hashAlgo) {
    // EffectiveHashAlgo maps the choice first; any result not listed, SHA-512 included, gets
    // EVP_sha512.
    switch (EffectiveHashAlgo(hashAlgo)) {
        case kHashSha1:
            return EVP_sha1();
        case kHashSha256:
            return EVP_sha256();
        case kHashSha384:
            return EVP_sha384();
        case kHashSha3_224:
            return EVP_sha3_224();
        case kHashSha3_256:
            return EVP_sha3_256();
        case kHashSha3_384:
            return EVP_sha3_384();
        case kHashSha3_512:
            return EVP_sha3_512();
        default:
            return EVP_sha512();
    }
}

const EVP_MD* SigningDigestFor(const EVP_PKEY* key) {
    int type = key ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE;
    // Ed25519 and Ed448 sign without a separate digest, so null is passed on; a null key counts as
    // EVP_PKEY_NONE and gets the selected digest.
    if (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) return nullptr;
    return GetSelectedDigest();
}

namespace {

enum class SignatureFamily { kOther, kDsa, kEcdsa };

// OpenSSL 3.0 has no signature algorithm identifier for these pairs, so its verifiers reject what it signed.
std::string FamilyRefusal(SignatureFamily family, int mdNid) {
    struct Unverifiable {
        int nid;
        const char* name;
        bool dsaOnly;
    };
    // dsaOnly entries apply to DSA only: DSA with SHA-384 is refused with 'choose SHA-256 or
    // SHA-1', EC with SHA-384 is not, and the SHA3 entries refuse both.
    static const Unverifiable kUnverifiable[] = {
        {NID_sha384, "SHA-384", true},     {NID_sha512, "SHA-512", true},     {NID_sha3_224, "SHA3-224", false},
        {NID_sha3_256, "SHA3-256", false}, {NID_sha3_384, "SHA3-384", false}, {NID_sha3_512, "SHA3-512", false},
    };
    if (family == SignatureFamily::kOther) return "";
    const bool dsa = family == SignatureFamily::kDsa;
    for (const Unverifiable& u : kUnverifiable) {
        if (u.nid != mdNid || (u.dsaOnly && !dsa)) continue;
        return std::string("OpenSSL 3.0 cannot verify ") + (dsa ? "DSA" : "ECDSA") + " signatures made with " + u.name +
               ": choose " + (dsa ? "SHA-256 or SHA-1" : "SHA-256, SHA-384, SHA-512 or SHA-1") + " for " +
               (dsa ? "a DSA" : "an EC") + " key.";
    }
    return "";
}

}  // namespace

std::string UnverifiableSignatureRefusal(const EVP_PKEY* key, const EVP_MD* md) {
    if (key == nullptr || md == nullptr) return "";
    // A key that is neither DSA nor EC maps to kOther and is never refused.
    const SignatureFamily family = EVP_PKEY_is_a(key, "DSA")  ? SignatureFamily::kDsa
                                   : EVP_PKEY_is_a(key, "EC") ? SignatureFamily::kEcdsa
                                                              : SignatureFamily::kOther;
    return FamilyRefusal(family, EVP_MD_get_type(md));
}

std::string UnverifiableSignatureRefusal(int keyType, int hashAlgo) {
    // Checks a form choice before any key exists; the digest comes through DigestForHashAlgo, so
    // its SHA-512 fallback applies too.
    const SignatureFamily family = keyType == kKeyDsa  ? SignatureFamily::kDsa
                                   : keyType == kKeyEc ? SignatureFamily::kEcdsa
                                                       : SignatureFamily::kOther;
    return FamilyRefusal(family, EVP_MD_get_type(DigestForHashAlgo(hashAlgo)));
}

bool SetRandomSerial(X509* cert, std::size_t length, std::string* err) {
    if (cert == nullptr) return Reject(err, "SetRandomSerial: null X509*");
    // Example: length 0 gives 16 bytes and 32 gives 20, never more than the buffer holds.
    std::size_t n = length == 0 ? 16 : (length > 20 ? 20 : length);
    unsigned char bytes[20];
    if (RAND_bytes(bytes, static_cast<int>(n)) != 1)
        return Reject(err, "RAND_bytes failed for serial: " + TakeEarliestError());
    // RFC 5280 4.1.2.2: the serial is a positive integer.
    bytes[0] &= 0x7F;
    // With the top bit cleared, 16 random bytes give a value below 2^127 that fits a positive
    // 16-byte encoding.
    BignumPtr bn(BN_bin2bn(bytes, static_cast<int>(n), nullptr));
    if (!bn) return Reject(err, "BN_bin2bn failed: " + TakeEarliestError());
    ASN1_INTEGER* serial = X509_get_serialNumber(cert);
    if (serial == nullptr) return Reject(err, "X509_get_serialNumber returned null");
    // Given the cert's own serial, BN_to_ASN1_INTEGER overwrites it in place rather than
    // allocating a new one.
    if (BN_to_ASN1_INTEGER(bn.get(), serial) == nullptr)
        return Reject(err, "BN_to_ASN1_INTEGER failed: " + TakeEarliestError());
    return true;
}

bool ParseSerialText(const std::string& text, uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // strtoull would also take a sign, and "-1" would wrap to 2^64-1.
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    // Leading whitespace is skipped; trailing text, spaces included, fails because end must reach
    // the text's end.
    const char* begin = text.c_str() + i;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads '0x10' as 16, '010' as octal 8 and '10' as decimal.
    unsigned long long parsed = std::strtoull(begin, &end, 0);
    // A zero value is rejected, so '0' and '0x0' fail; ERANGE covers values above 2^64-1.
    if (errno == ERANGE || end != text.c_str() + text.size() || parsed == 0) return false;
    value = parsed;
    return true;
}

namespace {

bool InvalidSerial(const std::string& serialText, std::string& err) {
    err = "Invalid serial number: " + serialText;
    return false;
}

}  // namespace

bool CheckSerialText(const std::string& serialText, std::string& err) {
    uint64_t value = 0;
    // Empty text passes because ApplySerialNumber then draws a random serial.
    return serialText.empty() || ParseSerialText(serialText, value) || InvalidSerial(serialText, err);
}

bool ApplySerialNumber(X509* cert, const std::string& serialText, std::string& err) {
    if (serialText.empty()) return SetRandomSerial(cert, 16, &err);
    uint64_t value = 0;
    if (!ParseSerialText(serialText, value)) return InvalidSerial(serialText, err);
    // A null cert is reported as an invalid serial, the same message as bad text.
    if (cert == nullptr || ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), value) != 1)
        return InvalidSerial(serialText, err);
    return true;
}
