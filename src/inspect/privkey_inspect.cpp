// Private-key inspection into KeyInfo.
//
// [SECTION] Encodings and digests
// [SECTION] Loading
// [SECTION] Algorithm details
// [SECTION] InspectPrivateKey, ShortNameToOidText

#include "inspect/privkey_inspect.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "inspect/key_info.h"
#include "settings/app_state.h"
#include "util/base64.h"
#include "util/bn_text.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/key_derivation_bound.h"
#include "util/key_read.h"
#include "util/key_load_error.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Encodings and digests
// -----------------------------------------------------------------------------------------------------------

std::string BioText(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    if (len <= 0 || data == nullptr) return std::string();
    return std::string(data, static_cast<std::size_t>(len));
}

std::string DigestColonHex(const std::vector<unsigned char>& bytes, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1) return std::string();
    return FormatHexBytes(out, out + len, true);
}

std::vector<unsigned char> PrivateDer(EVP_PKEY* key) {
    const int len = i2d_PrivateKey(key, nullptr);
    if (len <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(len));
    unsigned char* p = der.data();
    if (i2d_PrivateKey(key, &p) != len) return {};
    return der;
}

std::vector<unsigned char> PublicDer(EVP_PKEY* key) {
    const int len = i2d_PUBKEY(key, nullptr);
    if (len <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(len));
    unsigned char* p = der.data();
    if (i2d_PUBKEY(key, &p) != len) return {};
    return der;
}

std::string PrivatePem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::string();
    return BioText(bio.get());
}

std::string PublicPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return std::string();
    return BioText(bio.get());
}

std::string Asn1Listing(const std::vector<unsigned char>& der) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return std::string();
    const unsigned char* p = der.data();
    ASN1_parse_dump(bio.get(), p, static_cast<long>(der.size()), 0, 0);
    return BioText(bio.get());
}

std::string ProviderName(const EVP_PKEY* key) {
    const OSSL_PROVIDER* provider = EVP_PKEY_get0_provider(key);
    const char* name = provider != nullptr ? OSSL_PROVIDER_get0_name(provider) : nullptr;
    return name != nullptr ? name : std::string();
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Loading
// -----------------------------------------------------------------------------------------------------------

// Step 3 of the record: what the bytes say as text.
void ReadTextForm(const std::string& text, KeyInfo& info) {
    const std::size_t begin = text.find("-----BEGIN ");
    if (begin != std::string::npos) {
        const std::size_t lf = text.find('\n', begin);
        if (lf != std::string::npos) {
            info.pemHeader = text.substr(begin, lf - begin);
            info.pemType = info.pemHeader.substr(11);
            const std::size_t dash = info.pemType.find('-');
            if (dash != std::string::npos) info.pemType.resize(dash);
        }
    }
    info.pemLineCount = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    if (text.find("ENCRYPTED") != std::string::npos)
        info.format = "Encrypted PEM";
    else if (text.find("PRIVATE KEY") != std::string::npos)
        info.format = "PEM";
    else if (text.size() > 4 && text.compare(0, 5, "-----") == 0)
        info.format = "Unknown";
    else
        info.format = "DER";
}

struct RawType {
    std::size_t size;
    int type;
};

// Every string of these sizes is a valid X25519/X448/Ed448 private key, so the size alone decides.
const RawType kRawPrivateTypes[] = {
    {32, EVP_PKEY_X25519},
    {32, EVP_PKEY_ED25519},
    {56, EVP_PKEY_X448},
    {57, EVP_PKEY_ED448},
};

// The attempts in order; badBio is set when a memory reader could not be made.
EvpPkeyPtr LoadKey(const std::vector<unsigned char>& bytes, const char* password, bool& badBio) {
    void* pass = const_cast<char*>(password != nullptr ? password : "");
    const int size = static_cast<int>(bytes.size());
    auto reader = [&]() {
        BioPtr bio(BIO_new_mem_buf(bytes.data(), size));
        if (!bio) badBio = true;
        return bio;
    };
    {
        if (!reader()) return nullptr;
        EvpPkeyPtr key = DecodePemPrivateKey(bytes, static_cast<const char*>(pass));
        if (key) return key;
    }
    {
        if (!reader()) return nullptr;
        EvpPkeyPtr key = DecodeDerPkcs8PrivateKey(bytes, static_cast<const char*>(pass));
        if (key) return key;
    }
    {
        BioPtr bio = reader();
        if (!bio) return nullptr;
        EvpPkeyPtr key(d2i_PrivateKey_bio(bio.get(), nullptr));
        if (key) return key;
    }
    for (const RawType& raw : kRawPrivateTypes) {
        if (raw.size != bytes.size()) continue;
        EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(raw.type, nullptr, bytes.data(), bytes.size()));
        if (key) return key;
    }
    return nullptr;
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Algorithm details
// -----------------------------------------------------------------------------------------------------------

// Upper-case hex, two digits a byte, no leading zero bytes (65537 -> "010001"); "" when the key has no such
// parameter.
std::string BnParamHex(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1 || raw == nullptr) return std::string();
    BignumPtr bn(raw);
    return BignumToHex(bn.get());
}

std::size_t EcFieldBytes(const EVP_PKEY* key, const std::string& curve) {
    const int nid = curve.empty() ? NID_undef : OBJ_sn2nid(curve.c_str());
    if (nid != NID_undef) {
        EcGroupPtr group(EC_GROUP_new_by_curve_name(nid));
        if (group) return (static_cast<std::size_t>(EC_GROUP_get_degree(group.get())) + 7) / 8;
    }
    return (static_cast<std::size_t>(EVP_PKEY_get_bits(key)) + 7) / 8;
}

std::vector<unsigned char> BnParamBytes(const EVP_PKEY* key, const char* name, std::size_t width) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1 || raw == nullptr) return {};
    BignumPtr bn(raw);
    const std::size_t natural = static_cast<std::size_t>(BN_num_bytes(bn.get()));
    std::vector<unsigned char> out(std::max(width, natural));
    if (BN_bn2binpad(bn.get(), out.data(), static_cast<int>(out.size())) < 0) return {};
    return out;
}

std::string RawBase64(const EVP_PKEY* key, bool privatePart) {
    unsigned char buf[64];
    std::size_t len = sizeof buf;
    const int ok =
        privatePart ? EVP_PKEY_get_raw_private_key(key, buf, &len) : EVP_PKEY_get_raw_public_key(key, buf, &len);
    if (ok != 1) return std::string();
    return Base64Encode(std::vector<unsigned char>(buf, buf + len));
}

void ReadDetails(EVP_PKEY* key, KeyInfo& info) {
    const int base = EVP_PKEY_get_base_id(key);
    switch (base) {
        case EVP_PKEY_RSA:
        case EVP_PKEY_RSA_PSS: {
            const std::string n = BnParamHex(key, OSSL_PKEY_PARAM_RSA_N);
            const std::string e = BnParamHex(key, OSSL_PKEY_PARAM_RSA_E);
            if (!n.empty() && !e.empty()) {
                info.rsaModulus = n;
                info.rsaExponent = e;
                info.keyParams.emplace_back("modulus", n);
                info.keyParams.emplace_back("exponent", e);
            }
            break;
        }
        case EVP_PKEY_DSA:
            info.dsaP = BnParamHex(key, OSSL_PKEY_PARAM_FFC_P);
            info.dsaQ = BnParamHex(key, OSSL_PKEY_PARAM_FFC_Q);
            info.dsaG = BnParamHex(key, OSSL_PKEY_PARAM_FFC_G);
            info.dsaPub = BnParamHex(key, OSSL_PKEY_PARAM_PUB_KEY);
            info.dsaPriv = BnParamHex(key, OSSL_PKEY_PARAM_PRIV_KEY);
            break;
        case EVP_PKEY_DH:
            info.dhP = BnParamHex(key, OSSL_PKEY_PARAM_FFC_P);
            info.dhG = BnParamHex(key, OSSL_PKEY_PARAM_FFC_G);
            info.dhPub = BnParamHex(key, OSSL_PKEY_PARAM_PUB_KEY);
            break;
        case EVP_PKEY_EC: {
            char group[128] = {};
            if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1) {
                info.curve = group;
                info.curveOid = ShortNameToOidText(info.curve);
                info.keyParams.emplace_back("group", info.curve);
            }
            const std::size_t width = EcFieldBytes(key, info.curve);
            info.ecX = BnParamBytes(key, OSSL_PKEY_PARAM_EC_PUB_X, width);
            info.ecY = BnParamBytes(key, OSSL_PKEY_PARAM_EC_PUB_Y, width);
            break;
        }
        case EVP_PKEY_X25519:
        case EVP_PKEY_X448:
        case EVP_PKEY_ED25519:
        case EVP_PKEY_ED448:
            info.privateBase64 = RawBase64(key, true);
            info.publicBase64 = RawBase64(key, false);
            break;
        default:
            break;
    }
}

std::string TypeLabel(const EVP_PKEY* key) {
    const int base = EVP_PKEY_get_base_id(key);
    const char* sn = base != NID_undef ? OBJ_nid2sn(base) : nullptr;
    if (sn != nullptr) return sn;
    // A key type that only a provider knows has no short name; its provider's name for it stands in.
    const char* name = EVP_PKEY_get0_type_name(key);
    return name != nullptr ? name : "UNDEF";
}

}  // namespace

// -----------------------------------------------------------------------------------------------------------
// [SECTION] InspectPrivateKey, ShortNameToOidText
// -----------------------------------------------------------------------------------------------------------

bool InspectPrivateKey(const std::string& path, const char* password) {
    auto record = std::make_shared<KeyInfo>();
    app.inspectedKey = record;
    KeyInfo& info = *record;
    auto fail = [&info](const std::string& message) {
        info.valid = false;
        info.error = message;
        ERR_clear_error();
        return false;
    };

    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    if (!ReadRegularFile(path, bytes, kMaxInspectedFileSize, &unread) || bytes.empty())
        return fail("Failed to read or empty file: " + DescribeReadFailure(path, unread));
    ReadTextForm(std::string(bytes.begin(), bytes.end()), info);
    const std::string excess = KeyDerivationExcess(bytes.data(), bytes.size(), password != nullptr ? password : "");
    if (!excess.empty()) return fail(DescribeCostlyKey(path, excess));

    // Only this load's errors may explain its failure.
    ERR_clear_error();
    bool badBio = false;
    EvpPkeyPtr key = LoadKey(bytes, password, badBio);
    if (!key) {
        if (badBio) return fail("Failed to create BIO.");
        return fail(DescribePrivateKeyLoadError(path));
    }
    ERR_clear_error();

    // Encoders and parameter queries may queue errors for key types without that form; none is a failure.
    ScopedErrMark mark;
    info.valid = true;
    info.isPrivate = true;
    info.isPublic = false;
    info.type = TypeLabel(key.get());
    info.bits = EVP_PKEY_get_bits(key.get());
    info.provider = ProviderName(key.get());
    info.der = PrivateDer(key.get());
    info.publicDer = PublicDer(key.get());
    info.isPublic = !info.publicDer.empty();
    if (!info.der.empty()) {
        info.sha256Fingerprint = DigestColonHex(info.der, EVP_sha256());
        info.sha1Fingerprint = DigestColonHex(info.der, EVP_sha1());
        info.sha512Fingerprint = DigestColonHex(info.der, EVP_sha512());
    }
    if (!info.publicDer.empty()) {
        info.publicSha256 = DigestColonHex(info.publicDer, EVP_sha256());
        info.publicSha1 = DigestColonHex(info.publicDer, EVP_sha1());
    }
    info.privatePem = PrivatePem(key.get());
    info.publicPem = PublicPem(key.get());
    if (!info.der.empty()) info.privateBase64 = Base64Encode(info.der);
    if (!info.publicDer.empty()) info.publicBase64 = Base64Encode(info.publicDer);
    if (!info.der.empty()) info.asn1Dump = Asn1Listing(info.der);
    info.encrypted = info.pemHeader.find("ENCRYPTED") != std::string::npos;
    if (info.encrypted) info.warnings.push_back("Key is encrypted (PEM header).");
    ReadDetails(key.get(), info);
    return true;
}

std::string ShortNameToOidText(const std::string& name) {
    ScopedErrMark mark;
    const int nid = OBJ_sn2nid(name.c_str());
    if (nid == NID_undef) return std::string();
    const ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    if (obj == nullptr) return std::string();
    char buf[80] = {};
    if (OBJ_obj2txt(buf, sizeof buf, obj, 1) <= 0) return std::string();
    return buf;
}
