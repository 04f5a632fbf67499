// DH parameter inspection: the three readers, the FFC parameters by name, the library's check within a size
// bound, and the RFC 7919 named-group match.
//
// [SECTION] Reading the file
// [SECTION] Named groups
// [SECTION] InspectDhParams

#include "inspect/dh_inspect.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <cstdio>

#include "settings/app_state.h"
#include "util/bn_text.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/key_derivation_bound.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

const char kNotDhParams[] = "File is not a valid DH parameter file (OpenSSL 3.x+)";

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Reading the file
// -----------------------------------------------------------------------------------------------------------

// The first reader that gives an object wins: a private key, a public key, then bare parameters, each from the
// start of the bytes. Their failures are expected and never reach the queue. Both key readers decrypt an
// encrypted private key (the public-key reader with the empty pass phrase), so both are passed over when one in
// the file asks for more key-derivation work than the bound; excess then says why.
EvpPkeyPtr ReadDhObject(const std::vector<unsigned char>& bytes, std::string& excess) {
    ScopedErrMark mark;
    excess = KeyDerivationExcess(bytes.data(), bytes.size(), app.inspectPkcs8Password);
    if (excess.empty() && app.inspectPkcs8Password[0] != '\0')
        excess = KeyDerivationExcess(bytes.data(), bytes.size(), "");
    BioPtr bio;
    EvpPkeyPtr pkey;
    if (excess.empty()) {
        pkey = DecodePemPrivateKey(bytes, app.inspectPkcs8Password);
        if (pkey) return pkey;
        // An encrypted key the password did not open is not derived a second time for its public half.
        if (!(bio = BytesReader(bytes))) return nullptr;
        pkey.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, RefusePemPassword, nullptr));
        if (pkey) return pkey;
    }
    if (!(bio = BytesReader(bytes))) return nullptr;
    pkey.reset(PEM_read_bio_Parameters(bio.get(), nullptr));
    return pkey;
}

BignumPtr GetBignum(const EVP_PKEY* pkey, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1) {
        BN_free(bn);
        return nullptr;
    }
    return BignumPtr(bn);
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Named groups
// -----------------------------------------------------------------------------------------------------------

struct NamedGroup {
    int32_t bits;
    const char* opensslName;
    const char* displayName;
    std::string primeHex;  // empty when the library could not give the group
};

// The primes come from the library itself: parameters made from a group name cost no generation.
std::string NamedGroupPrime(const char* name) {
    ScopedErrMark mark;
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) != 1) return std::string();
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(name), 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1) return std::string();
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_paramgen(ctx.get(), &raw) != 1) return std::string();
    EvpPkeyPtr pkey(raw);
    BignumPtr p = GetBignum(pkey.get(), OSSL_PKEY_PARAM_FFC_P);
    return p ? BignumToHex(p.get()) : std::string();
}

const std::vector<NamedGroup>& NamedGroups() {
    static const std::vector<NamedGroup> groups = [] {
        std::vector<NamedGroup> out = {{2048, "ffdhe2048", "ffdhe2048 (RFC 7919)", ""},
                                       {3072, "ffdhe3072", "ffdhe3072 (RFC 7919)", ""},
                                       {4096, "ffdhe4096", "ffdhe4096 (RFC 7919)", ""},
                                       {6144, "ffdhe6144", "ffdhe6144 (RFC 7919)", ""},
                                       {8192, "ffdhe8192", "ffdhe8192 (RFC 7919)", ""}};
        for (NamedGroup& g : out) g.primeHex = NamedGroupPrime(g.opensslName);
        return out;
    }();
    return groups;
}

void MatchNamedGroup(DhParamsInfo& info) {
    if (info.g != "02") return;
    for (const NamedGroup& group : NamedGroups()) {
        if (info.primeBits == group.bits && !group.primeHex.empty() && info.p == group.primeHex) {
            info.isNamedGroup = true;
            info.groupName = group.displayName;
            return;
        }
    }
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] InspectDhParams
// -----------------------------------------------------------------------------------------------------------

// The library passes the groups it knows by name at once, whatever their size.
bool LibraryNamesGroup(const EVP_PKEY* pkey) {
    char name[80] = "";
    return EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, nullptr) == 1 &&
           name[0] != '\0';
}

void DescribePrime(const EVP_PKEY* pkey, DhParamsInfo& info) {
    BignumPtr p = GetBignum(pkey, OSSL_PKEY_PARAM_FFC_P);
    if (!p) {
        info.warnings.push_back("No prime (p) present in parameters.");
        return;
    }
    info.p = BignumToHex(p.get());
    info.primeBits = BN_num_bits(p.get());
    if (info.primeBits > kMaxCheckedDhPrimeBits && !LibraryNamesGroup(pkey)) {
        info.groupCheckSkipped = true;
        info.warnings.push_back("Parameters not checked: prime longer than " + std::to_string(kMaxCheckedDhPrimeBits) +
                                " bits.");
    } else {
        EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(pkey), nullptr));
        info.validGroup = ctx && EVP_PKEY_param_check(ctx.get()) == 1;
        if (!info.validGroup) info.warnings.push_back("Parameters are NOT a valid/safe prime group.");
    }
    if (info.primeBits < 2048)
        info.warnings.push_back("Prime length is less than 2048 bits (weak, not recommended).");
    else if (info.primeBits < 3072)
        info.warnings.push_back("Prime length is less than 3072 bits (acceptable but not strong).");
}

void DescribeOtherParameters(const EVP_PKEY* pkey, DhParamsInfo& info) {
    BignumPtr g = GetBignum(pkey, OSSL_PKEY_PARAM_FFC_G);
    if (g) {
        info.g = BignumToHex(g.get());
        if (BN_is_zero(g.get()) || BN_is_one(g.get()))
            info.warnings.push_back("Generator (g) is 0 or 1, which is invalid/unsafe.");
    } else {
        info.warnings.push_back("No generator (g) present in parameters.");
    }
    if (BignumPtr q = GetBignum(pkey, OSSL_PKEY_PARAM_FFC_Q)) info.q = BignumToHex(q.get());

    unsigned char seed[512];
    std::size_t seedLen = 0;
    if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_FFC_SEED, seed, sizeof seed, &seedLen) == 1 &&
        seedLen > 0)
        info.seed = RawBytesToHex(seed, seedLen);

    int counter = -1;
    if (EVP_PKEY_get_int_param(pkey, OSSL_PKEY_PARAM_FFC_PCOUNTER, &counter) == 1) info.counter = counter;

    const OSSL_PROVIDER* provider = EVP_PKEY_get0_provider(pkey);
    const char* providerName = provider ? OSSL_PROVIDER_get0_name(provider) : nullptr;
    if (providerName) info.provider = providerName;
}

}  // namespace

bool InspectDhParams(const std::string& path, DhParamsInfo& info) {
    info = DhParamsInfo{};
    // A caller's leftovers would be read as this call's reason; nothing of this call is left behind either.
    ERR_clear_error();
    ScopedErrMark mark;

    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    if (!ReadRegularFile(path, bytes, kMaxInspectedFileSize, &unread)) {
        info.error = "Failed to open file";
        if (unread == ReadFailure::kTooLarge) info.error += ": " + DescribeFileTooLarge(path, kMaxInspectedFileSize);
        return false;
    }
    std::string excess;
    EvpPkeyPtr pkey = ReadDhObject(bytes, excess);
    if (!pkey) {
        info.error = excess.empty() ? kNotDhParams : DescribeCostlyKey(path, excess);
        return false;
    }
    DescribePrime(pkey.get(), info);
    DescribeOtherParameters(pkey.get(), info);
    MatchNamedGroup(info);
    info.ok = true;
    return true;
}
