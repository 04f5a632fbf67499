// Public-key inspection into KeyInfo.
#include "inspect/pubkey_inspect.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "inspect/key_info.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/key_derivation_bound.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

// One row per base key type that gets a name: label goes to KeyInfo.type and format to
// KeyInfo.format, and a type with no row keeps "Unknown" for both.
struct TypeRow {
    int type;
    const char* label;
    const char* format;
};

// RSA-PSS, X9.42 DH and every other algorithm are "Unknown".
const TypeRow kTypeRows[] = {
    {EVP_PKEY_RSA, "RSA", "SPKI"},
    {EVP_PKEY_DH, "DH", "SPKI"},
    {EVP_PKEY_DSA, "DSA", "SPKI"},
    {EVP_PKEY_EC, "EC", "SPKI"},
    {EVP_PKEY_X25519, "X25519", "Raw/SPKI"},
    {EVP_PKEY_X448, "X448", "Raw/SPKI"},
    {EVP_PKEY_ED25519, "Ed25519", "Raw/SPKI"},
    {EVP_PKEY_ED448, "Ed448", "Raw/SPKI"},
};

// Exact byte length of a raw public key file and the algorithm tried for that length.
struct RawType {
    std::size_t size;
    int type;
};

// Tried in this order against the file size. A 32-byte file is offered to X25519 first and reaches
// Ed25519 only if X25519 rejects it; 56 and 57 bytes each have a single candidate.
const RawType kRawPublicTypes[] = {
    {32, EVP_PKEY_X25519},
    {32, EVP_PKEY_ED25519},
    {56, EVP_PKEY_X448},
    {57, EVP_PKEY_ED448},
};

// Copies what the memory BIO holds into a string; an empty BIO gives "".
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    if (len <= 0 || data == nullptr) return std::string();
    return std::string(data, static_cast<std::size_t>(len));
}

// Hex digest of bytes under md, or "" when the digest fails; out is sized for the largest digest,
// so SHA-512's 64 bytes fit.
std::string DigestHex(const std::vector<unsigned char>& bytes, const EVP_MD* md, bool withColons) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1) return std::string();
    return FormatHexBytes(out, out + len, withColons);
}

// No password is typed for a public key, so nothing is decrypted: the PEM reader would take the public half of
// every encrypted private key in the file, each derived under the empty pass phrase.
EvpPkeyPtr LoadPublicKey(const std::vector<unsigned char>& bytes, BIO* first) {
    {
        ScopedErrMark mark;
        // The PEM reader runs on the caller's BIO. If it fails, the DER reader gets a fresh BIO
        // over the same bytes, since the PEM attempt may have consumed the first one.
        EvpPkeyPtr key(PEM_read_bio_PUBKEY(first, nullptr, RefusePemPassword, nullptr));
        if (key) return key;
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (bio) key.reset(d2i_PUBKEY_bio(bio.get(), nullptr));
        if (key) return key;
    }
    // Only when both PEM and DER fail is the whole file taken as a raw key, and its length must
    // match a row exactly.
    for (const RawType& raw : kRawPublicTypes) {
        if (raw.size != bytes.size()) continue;
        ScopedErrMark mark;
        EvpPkeyPtr key(EVP_PKEY_new_raw_public_key(raw.type, nullptr, bytes.data(), bytes.size()));
        if (key) return key;
    }
    return nullptr;
}

// Counts the non-empty lines that do not start with five dashes, i.e. the Base64 body. A P-256
// key's 91-byte DER gives 124 Base64 characters, which the PEM writer wraps at 64 into 2 body
// lines.
uint64_t Base64BodyLines(const std::string& pem) {
    uint64_t count = 0;
    std::size_t start = 0;
    while (start < pem.size()) {
        std::size_t lf = pem.find('\n', start);
        if (lf == std::string::npos) lf = pem.size();
        const std::string line = pem.substr(start, lf - start);
        if (!line.empty() && line.compare(0, 5, "-----") != 0) ++count;
        start = lf + 1;
    }
    return count;
}

void ReadDetails(EVP_PKEY* key, KeyInfo& info) {
    const int base = EVP_PKEY_get_base_id(key);
    if (base == EVP_PKEY_EC) {
        char group[128] = {};
        if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1)
            info.curve = group;
        unsigned char pub[256];
        std::size_t n = 0;
        // Only an uncompressed point (leading 0x04, odd length) is split. For P-256, n is 65 and
        // half is 32, so X is bytes 1-32 and Y bytes 33-64. Other encodings leave ecX and ecY
        // empty.
        if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &n) == 1 && n > 1 &&
            n % 2 == 1 && pub[0] == 4) {
            const std::size_t half = (n - 1) / 2;
            info.ecX.assign(pub + 1, pub + 1 + half);
            info.ecY.assign(pub + 1 + half, pub + n);
        }
    } else if (base == EVP_PKEY_X25519 || base == EVP_PKEY_X448 || base == EVP_PKEY_ED25519 || base == EVP_PKEY_ED448) {
        // 64 bytes hold the largest raw key of these four (Ed448's 57). len goes in as the buffer
        // size and comes back as the key's length.
        unsigned char raw[64];
        std::size_t len = sizeof raw;
        if (EVP_PKEY_get_raw_public_key(key, raw, &len) == 1)
            info.publicBase64 = Base64Encode(std::vector<unsigned char>(raw, raw + len));
    }
}

}  // namespace

bool InspectPublicKey(const std::string& path, KeyInfo& info) {
    // Resetting first means a failed inspection keeps no fields from an earlier one.
    info = KeyInfo();
    ERR_clear_error();
    // Every failure path marks the record invalid, stores the message and empties the error queue,
    // so the header's promise also holds on failure.
    auto fail = [&info](const std::string& message) {
        info.valid = false;
        info.error = message;
        ERR_clear_error();
        return false;
    };

    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    if (!ReadRegularFile(path, bytes, kMaxInspectedFileSize, &unread) || bytes.empty())
        return fail(unread == ReadFailure::kTooLarge
                        ? "File is empty or failed to read: " + DescribeFileTooLarge(path, kMaxInspectedFileSize) + "."
                        : "File is empty or failed to read.");
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) return fail("Failed to create memory BIO.");

    // "-----BEGIN PUBLIC KEY-----" gives pemHeader as the whole line and pemType "PUBLIC KEY", cut
    // at the first dash after the eleven-character prefix. DER and raw input leave both empty.
    const std::string text(bytes.begin(), bytes.end());
    const std::string firstLine = text.substr(0, text.find('\n'));
    if (firstLine.size() > 10 && firstLine.compare(0, 11, "-----BEGIN ") == 0) {
        info.pemHeader = firstLine;
        info.pemType = firstLine.substr(11);
        const std::size_t dash = info.pemType.find('-');
        if (dash != std::string::npos) info.pemType.resize(dash);
    }

    EvpPkeyPtr key = LoadPublicKey(bytes, bio.get());
    if (!key) {
        // An encrypted key the other readers would refuse is named so here too.
        const std::string excess = KeyDerivationExcess(bytes.data(), bytes.size(), "");
        return fail(excess.empty() ? "Not a valid public key or unsupported format." : DescribeCostlyKey(path, excess));
    }

    ScopedErrMark mark;
    info.valid = true;
    info.isPublic = true;
    info.isPrivate = false;
    info.type = "Unknown";
    info.format = "Unknown";
    const int base = EVP_PKEY_get_base_id(key.get());
    // There is no break, but each type appears in the table once, so at most one row matches.
    for (const TypeRow& row : kTypeRows) {
        if (row.type != base) continue;
        info.type = row.label;
        info.format = row.format;
    }
    info.bits = EVP_PKEY_get_bits(key.get());
    if (const OSSL_PROVIDER* provider = EVP_PKEY_get0_provider(key.get()))
        if (const char* name = OSSL_PROVIDER_get0_name(provider)) info.provider = name;

    // PEM and DER are both re-encoded from the loaded key, so DER and raw inputs get both forms as
    // well.
    BioPtr pem(BIO_new(BIO_s_mem()));
    if (pem && PEM_write_bio_PUBKEY(pem.get(), key.get()) == 1) info.publicPem = BioText(pem.get());
    // The first call only measures the length. The second writes into publicDer and advances p; a
    // length mismatch clears the buffer so the fields derived from it stay empty.
    const int len = i2d_PUBKEY(key.get(), nullptr);
    if (len > 0) {
        info.publicDer.resize(static_cast<std::size_t>(len));
        unsigned char* p = info.publicDer.data();
        if (i2d_PUBKEY(key.get(), &p) != len) info.publicDer.clear();
    }
    if (!info.publicDer.empty()) info.privateBase64 = Base64Encode(info.publicDer);
    if (!info.publicPem.empty()) info.pemLineCount = Base64BodyLines(info.publicPem);
    // All fingerprints hash the DER SubjectPublicKeyInfo. SHA-256 is formatted with colons, SHA-1
    // and SHA-512 without.
    if (!info.publicDer.empty()) {
        info.publicSha256 = DigestHex(info.publicDer, EVP_sha256(), true);
        info.publicSha1 = DigestHex(info.publicDer, EVP_sha1(), false);
        info.sha256Fingerprint = info.publicSha256;
        info.sha1Fingerprint = info.publicSha1;
        info.sha512Fingerprint = DigestHex(info.publicDer, EVP_sha512(), false);
    }
    // Details run last, so they only add fields and never change validity.
    ReadDetails(key.get(), info);
    if (info.type == "Unknown") info.warnings.push_back("Unrecognized or unsupported public key type.");
    return true;
}
