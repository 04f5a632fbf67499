#include "util/key_derivation_bound.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <vector>

#include "util/openssl_errors.h"

namespace {

template <typename T>
T* Unpack(const ASN1_ITEM* item, const ASN1_TYPE* param) {
    if (param == nullptr || param->type != V_ASN1_SEQUENCE) return nullptr;
    return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, param));
}

// What decrypting under an algorithm derives. A count below 1 makes the library fail or run once.
struct Derivation {
    enum Kind { kNothing, kIterations, kScrypt } kind = kNothing;
    const char* kdf = "";
    bool readable = true;  // false for a parameter too large to read, taken as too large to run
    int64_t iterations = 1;
    int64_t weight = 1;   // work units one iteration costs
    std::string weighed;  // what the weight stands for, when above 1 (" for hmacWithSHA512-224 and a 32-byte key")
    uint64_t n = 0, r = 0, p = 0;
};

Derivation Iterations(const char* kdf, const ASN1_INTEGER* iter, int64_t weight = 1, std::string weighed = "") {
    Derivation d;
    d.kind = Derivation::kIterations;
    d.kdf = kdf;
    d.weight = weight;
    if (weight > 1) d.weighed = std::move(weighed);
    if (iter != nullptr) d.readable = ASN1_INTEGER_get_int64(&d.iterations, iter) == 1;
    if (d.iterations < 1) d.iterations = 1;
    return d;
}

// The cost of one PBKDF2 iteration for one output block, in HMAC-SHA256 iterations, measured on x86-64 with SHA
// extensions (bench/kdf_cost_bench.cpp) and rounded up: SHA-1 and SHA-256 alike (1.0), the SHA-512 family 1.3
// (two here), SHA3 2.3 (four), MD5 0.9 (two). The PKCS#5 v1 and PKCS#12 PBE iterations cost less than one (0.4
// and 0.7, key and IV together) and count one. A PKCS#12 MAC key iteration with the same digest costs less than
// its HMAC one (SHA-1 and SHA-256 0.6, the SHA-512 family 1.5, SHA3 2.3, MD5 0.8) and is weighed the same.
struct PrfCost {
    int nid;
    int digestNid;
    int digestSize;
    int64_t blockWeight;
};
constexpr PrfCost kPrfCosts[] = {
    {NID_hmacWithSHA1, NID_sha1, 20, 1},
    {NID_hmacWithSHA224, NID_sha224, 28, 1},
    {NID_hmacWithSHA256, NID_sha256, 32, 1},
    {NID_hmacWithSHA384, NID_sha384, 48, 2},
    {NID_hmacWithSHA512, NID_sha512, 64, 2},
    {NID_hmacWithSHA512_224, NID_sha512_224, 28, 2},
    {NID_hmacWithSHA512_256, NID_sha512_256, 32, 2},
    {NID_hmac_sha3_224, NID_sha3_224, 28, 4},
    {NID_hmac_sha3_256, NID_sha3_256, 32, 4},
    {NID_hmac_sha3_384, NID_sha3_384, 48, 4},
    {NID_hmac_sha3_512, NID_sha3_512, 64, 4},
    {NID_hmacWithMD5, NID_md5, 16, 2},
};
// Any other function (SM3, GOST): the dearest weight and the shortest output seen above.
constexpr PrfCost kUnknownPrfCost = {NID_undef, NID_undef, 16, 4};
// A cipher the library does not know derives nothing; taken as the longest key (AES-256-XTS) all the same.
constexpr int kUnknownKeyLength = 64;

// PBKDF2 runs its iterations once per digest-sized block of the cipher's key.
Derivation Pbkdf2(const PBKDF2PARAM& kdf, const X509_ALGOR* encryption) {
    const int prfNid = kdf.prf != nullptr ? OBJ_obj2nid(kdf.prf->algorithm) : NID_hmacWithSHA1;
    PrfCost cost = kUnknownPrfCost;
    for (const PrfCost& c : kPrfCosts)
        if (c.nid == prfNid) cost = c;
    const EVP_CIPHER* cipher = encryption != nullptr ? EVP_get_cipherbyobj(encryption->algorithm) : nullptr;
    const int keyLength = cipher != nullptr ? EVP_CIPHER_get_key_length(cipher) : kUnknownKeyLength;
    const int64_t blocks = keyLength <= 0 ? 1 : (keyLength + cost.digestSize - 1) / cost.digestSize;
    const char* prfName = prfNid != NID_undef ? OBJ_nid2sn(prfNid) : "an unknown function";
    return Iterations("PBKDF2", kdf.iter, blocks * cost.blockWeight,
                      std::string(" for ") + (prfName != nullptr ? prfName : "?") + " and a " +
                          std::to_string(keyLength) + "-byte key");
}

Derivation Scrypt(const SCRYPT_PARAMS& params) {
    Derivation d;
    // The library refuses missing parameters before deriving anything.
    if (params.costParameter == nullptr || params.blockSize == nullptr || params.parallelizationParameter == nullptr)
        return d;
    d.kind = Derivation::kScrypt;
    d.kdf = "scrypt";
    d.readable = ASN1_INTEGER_get_uint64(&d.n, params.costParameter) == 1 &&
                 ASN1_INTEGER_get_uint64(&d.r, params.blockSize) == 1 &&
                 ASN1_INTEGER_get_uint64(&d.p, params.parallelizationParameter) == 1;
    return d;
}

// The PKCS#12 MAC's key is derived with its digest for one digest-sized block.
Derivation MacDerivation(const X509_ALGOR* digest, const ASN1_INTEGER* iter) {
    const int digestNid = digest != nullptr ? OBJ_obj2nid(digest->algorithm) : NID_undef;
    PrfCost cost = kUnknownPrfCost;
    for (const PrfCost& c : kPrfCosts)
        if (c.digestNid == digestNid) cost = c;
    const char* name = digestNid != NID_undef ? OBJ_nid2sn(digestNid) : "an unknown digest";
    return Iterations("MAC", iter, cost.blockWeight, std::string(" for ") + (name != nullptr ? name : "?"));
}

// The parameters the library's PBES2, PKCS#5 v1 and PKCS#12 PBE decryptions read, decoded as they decode them.
Derivation ReadDerivation(const X509_ALGOR* alg) {
    if (alg == nullptr) return Derivation{};
    ScopedErrMark mark;
    if (OBJ_obj2nid(alg->algorithm) != NID_pbes2) {
        PbeParamPtr pbe(Unpack<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), alg->parameter));
        return pbe ? Iterations("PBE", pbe->iter) : Derivation{};
    }
    Pbe2ParamPtr pbe2(Unpack<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
    if (!pbe2 || pbe2->keyfunc == nullptr) return Derivation{};
    const ASN1_TYPE* kdfParam = pbe2->keyfunc->parameter;
    switch (OBJ_obj2nid(pbe2->keyfunc->algorithm)) {
        case NID_id_pbkdf2: {
            Pbkdf2ParamPtr kdf(Unpack<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), kdfParam));
            return kdf ? Pbkdf2(*kdf, pbe2->encryption) : Derivation{};
        }
        case NID_id_scrypt: {
            ScryptParamsPtr scrypt(Unpack<SCRYPT_PARAMS>(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdfParam));
            return scrypt ? Scrypt(*scrypt) : Derivation{};
        }
        default:  // a function the library does not know derives nothing
            return Derivation{};
    }
}

// Saturating, so that no product of three 64-bit parameters wraps below a bound.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

uint64_t ScryptWork(const Derivation& d) { return SaturatingProduct(SaturatingProduct(d.n, d.r), d.p); }

// The derivation decrypting the EncryptedPrivateKeyInfo at der would run; nothing when der holds none.
Derivation SigDerivation(const unsigned char* der, long length) {
    const unsigned char* p = der;
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, length));
    if (!sig) return Derivation{};
    const X509_ALGOR* alg = nullptr;
    X509_SIG_get0(sig.get(), &alg, nullptr);
    return ReadDerivation(alg);
}

// The block's contents as the key readers see them: a legacy encryption layer is removed with password (given as
// the library's user data, which it copies and never prompts for); false when that fails (the readers then stop
// there too).
bool OpenBlock(PemBlock& block, const char* password) {
    EVP_CIPHER_INFO cipher;
    if (PEM_get_EVP_CIPHER_INFO(block.header, &cipher) != 1) return false;
    if (cipher.cipher == nullptr) return true;
    return PEM_do_header(&cipher, block.data, &block.length, nullptr, const_cast<char*>(password)) == 1;
}

int64_t SaturatingSum(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

// Why d passes budget units of iterations, or the scrypt bound; empty when it stays within them.
std::string Excess(const Derivation& d, int64_t budget) {
    if (d.kind == Derivation::kNothing) return std::string();
    if (!d.readable)
        return std::string(d.kdf) + (d.kind == Derivation::kScrypt ? " parameters" : " iteration count") +
               " too large to read";
    if (d.kind == Derivation::kIterations) {
        const int64_t limit = budget / d.weight;
        if (d.iterations <= limit) return std::string();
        return std::string(d.kdf) + " iteration count " + std::to_string(d.iterations) + " is above the limit of " +
               std::to_string(limit) + d.weighed;
    }
    if (ScryptWork(d) <= kMaxScryptWork) return std::string();
    return "scrypt N " + std::to_string(d.n) + ", r " + std::to_string(d.r) + ", p " + std::to_string(d.p) +
           ": N * r * p is above the limit of " + std::to_string(kMaxScryptWork);
}

int64_t Work(const Derivation& d) {
    if (d.kind == Derivation::kNothing) return 0;
    if (!d.readable) return INT64_MAX;
    if (d.kind == Derivation::kIterations)
        return d.iterations > INT64_MAX / d.weight ? INT64_MAX : d.iterations * d.weight;
    const uint64_t work = ScryptWork(d);
    return work > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(work);
}

// The work of every decryption one read may run, added up: the readers go on past a key they cannot use, so a
// file of many keys each within the bound would cost them all.
struct ReadWork {
    int keys = 0;
    int64_t units = 0;
    uint64_t scrypt = 0;

    // Why d alone passes the bound; empty when it does not (it is then counted).
    std::string Add(const Derivation& d) {
        if (d.kind == Derivation::kNothing) return std::string();
        std::string excess = Excess(d, kMaxKeyDerivationWork);
        if (!excess.empty()) return excess;
        ++keys;
        units = SaturatingSum(units, Work(d));
        if (d.kind == Derivation::kScrypt) {
            const uint64_t work = ScryptWork(d);
            scrypt = scrypt > UINT64_MAX - work ? UINT64_MAX : scrypt + work;
        }
        return std::string();
    }

    std::string Total() const {
        const std::string keysText = std::to_string(keys) + " encrypted keys ask for ";
        if (scrypt > kMaxScryptWork)
            return keysText + "an scrypt N * r * p of " + std::to_string(scrypt) + " in all, above the limit of " +
                   std::to_string(kMaxScryptWork);
        if (units > kMaxKeyDerivationWork)
            return keysText + std::to_string(units) + " units in all, above the limit of " +
                   std::to_string(kMaxKeyDerivationWork);
        return std::string();
    }
};

}  // namespace

std::string KeyDerivationExcess(const X509_ALGOR* alg) { return Excess(ReadDerivation(alg), kMaxKeyDerivationWork); }

int64_t KeyDerivationWork(const X509_ALGOR* alg) { return Work(ReadDerivation(alg)); }

int64_t Pkcs12MacWork(const X509_ALGOR* digest, const ASN1_INTEGER* iter) { return Work(MacDerivation(digest, iter)); }

std::string Pkcs12MacExcess(const X509_ALGOR* digest, const ASN1_INTEGER* iter, int64_t budget) {
    return Excess(MacDerivation(digest, iter), budget);
}

std::string KeyDerivationExcess(const unsigned char* data, std::size_t size, const char* password) {
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return std::string();
    ScopedErrMark mark;
    ReadWork work;
    std::string excess = work.Add(SigDerivation(data, static_cast<long>(size)));
    if (!excess.empty()) return excess;
    BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(size)));
    if (!bio) return std::string();
    // A malformed block is passed over rather than ending the scan: what follows it is checked too.
    for (std::size_t left = BIO_ctrl_pending(bio.get()); left > 0;) {
        PemBlock block;
        const bool read = PEM_read_bio(bio.get(), &block.name, &block.header, &block.data, &block.length) == 1;
        const std::size_t now = BIO_ctrl_pending(bio.get());
        if (!read && now >= left) break;
        left = now;
        if (!read || !OpenBlock(block, password != nullptr ? password : "")) continue;
        excess = work.Add(SigDerivation(block.data, block.length));
        if (!excess.empty()) return excess;
    }
    return work.Total();
}

std::string DescribeCostlyKey(const std::string& path, const std::string& excess) {
    return "Key not decrypted: " + path + " asks for too much key-derivation work (" + excess + ").";
}
