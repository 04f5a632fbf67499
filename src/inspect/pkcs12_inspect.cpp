// PKCS#12 inspection: the PFX version, the MAC and its check, the authenticated safe's items and their bags,
// with a bound on the key-derivation work a crafted file can ask for.
//
// [SECTION] Small conversions
// [SECTION] Iteration bound
// [SECTION] Bags
// [SECTION] InspectPkcs12

#include "inspect/pkcs12_inspect.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "util/bn_text.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/key_derivation_bound.h"
#include "util/openssl_errors.h"
#include "util/text.h"

namespace {

const char kMacTooCostly[] = "MAC not checked: iteration count too large";
const char kItemTooCostly[] = "Encrypted item not decrypted: iteration count too large.";
const char kKeyTooCostly[] = "Key bag not decrypted: iteration count too large.";

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Small conversions
// -----------------------------------------------------------------------------------------------------------

std::string DottedOid(const ASN1_OBJECT* obj) {
    char buf[128] = "";
    if (obj == nullptr || OBJ_obj2txt(buf, sizeof buf, obj, 1) <= 0) return std::string();
    return buf;
}

std::string ColonHex(const unsigned char* data, int length) {
    if (data == nullptr || length <= 0) return std::string();
    return FormatColonHexBytes(data, data + length);
}

std::string ColonHex(const ASN1_STRING* s) {
    return s ? ColonHex(ASN1_STRING_get0_data(s), ASN1_STRING_length(s)) : "";
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    if (len <= 0 || data == nullptr) return std::string();
    return std::string(data, static_cast<std::size_t>(len));
}

std::string OneLineName(const X509_NAME* name) {
    char buf[256] = "";
    if (name == nullptr || X509_NAME_oneline(name, buf, sizeof buf) == nullptr) return std::string();
    return buf;
}

std::string CertificatePem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return std::string();
    return BioText(bio.get());
}

std::string Sha256Fingerprint(const X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), md, &len) != 1) return std::string();
    return ColonHex(md, static_cast<int>(len));
}

// Unencrypted PKCS#8 PEM of a decoded key info; empty when it does not make a key.
std::string KeyPem(const PKCS8_PRIV_KEY_INFO* p8) {
    EvpPkeyPtr pkey(EVP_PKCS82PKEY(p8));
    if (!pkey) return std::string();
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::string();
    return BioText(bio.get());
}

int32_t ClampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Iteration bound
// -----------------------------------------------------------------------------------------------------------

// Books cost against the inspection's total; false (nothing booked) when it would pass the bound.
bool Affordable(int64_t& run, int64_t cost) {
    if (cost > kMaxPkcs12Iterations - run) return false;
    run += cost;
    return true;
}

enum class Decryption { kDone, kFailed, kTooCostly };

// Runs attempt(password, length) with the context's password, then with null when the context says so; each
// run is booked first.
template <typename Attempt>
Decryption DecryptBounded(Pkcs12BagContext& context, int64_t cost, Attempt attempt) {
    if (!Affordable(*context.iterationsRun, cost)) return Decryption::kTooCostly;
    {
        ScopedErrMark mark;
        if (attempt(context.password, context.passwordLength)) return Decryption::kDone;
    }
    if (!context.alsoTryNullPassword || !Affordable(*context.iterationsRun, cost)) return Decryption::kFailed;
    ScopedErrMark mark;
    return attempt(nullptr, 0) ? Decryption::kDone : Decryption::kFailed;
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Bags
// -----------------------------------------------------------------------------------------------------------

// friendlyName and localKeyID, first value of each attribute; a repeated attribute's last one wins.
template <typename Entry>
void ReadBagAttributes(const PKCS12_SAFEBAG* bag, Entry& entry) {
    const STACK_OF(X509_ATTRIBUTE)* attrs = PKCS12_SAFEBAG_get0_attrs(bag);
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attrs); ++i) {
        X509_ATTRIBUTE* attr = sk_X509_ATTRIBUTE_value(attrs, i);
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
        if (value == nullptr) continue;
        const int nid = OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attr));
        if (nid == NID_friendlyName) {
            if (value->type == V_ASN1_BMPSTRING) {
                const ASN1_STRING* s = value->value.bmpstring;
                entry.friendlyName = Utf16BeToUtf8(ASN1_STRING_get0_data(s), ASN1_STRING_length(s));
            } else if (value->type == V_ASN1_UTF8STRING) {
                const ASN1_STRING* s = value->value.utf8string;
                entry.friendlyName.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                          static_cast<std::size_t>(ASN1_STRING_length(s)));
            }
        } else if (nid == NID_localKeyID && value->type == V_ASN1_OCTET_STRING) {
            entry.localKeyId = ColonHex(value->value.octet_string);
        }
    }
}

void DecodeCertBag(const PKCS12_SAFEBAG* bag, Pkcs12Info& info) {
    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return;
    X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
    if (!cert) return;
    Pkcs12CertEntry entry;
    entry.subject = OneLineName(X509_get_subject_name(cert.get()));
    entry.issuer = OneLineName(X509_get_issuer_name(cert.get()));
    entry.serial = SerialNumberHex(cert.get());
    entry.pem = CertificatePem(cert.get());
    entry.sha256Fingerprint = Sha256Fingerprint(cert.get());
    ReadBagAttributes(bag, entry);
    info.certificates.push_back(std::move(entry));
}

void DecodeKeyBag(const PKCS12_SAFEBAG* bag, Pkcs12Info& info) {
    const PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_get0_p8inf(bag);
    if (p8 == nullptr) return;
    std::string pem = KeyPem(p8);
    if (pem.empty()) return;
    Pkcs12KeyEntry entry;
    entry.pem = std::move(pem);
    ReadBagAttributes(bag, entry);
    info.keys.push_back(std::move(entry));
}

// The PBES2 scheme, PBKDF2 and their parameters; the PKCS#12 PBE algorithms name only themselves.
void ReadShroudedKeyAlgorithm(const X509_ALGOR* alg, Pkcs12KeyEntry& entry) {
    entry.encryptionAlgorithm = DottedOid(alg->algorithm);
    if (OBJ_obj2nid(alg->algorithm) != NID_pbes2 || alg->parameter == nullptr ||
        alg->parameter->type != V_ASN1_SEQUENCE)
        return;
    Pbe2ParamPtr pbe2(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
    if (!pbe2) return;
    if (const X509_ALGOR* scheme = pbe2->encryption) {
        entry.cipher = DottedOid(scheme->algorithm);
        if (scheme->parameter && scheme->parameter->type == V_ASN1_OCTET_STRING)
            entry.iv = ColonHex(scheme->parameter->value.octet_string);
    }
    const X509_ALGOR* kdfAlg = pbe2->keyfunc;
    if (kdfAlg == nullptr) return;
    entry.kdfAlgorithm = DottedOid(kdfAlg->algorithm);
    if (OBJ_obj2nid(kdfAlg->algorithm) != NID_id_pbkdf2 || kdfAlg->parameter == nullptr ||
        kdfAlg->parameter->type != V_ASN1_SEQUENCE)
        return;
    Pbkdf2ParamPtr kdf(
        static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdfAlg->parameter)));
    if (!kdf) return;
    int64_t iterations = 0;
    if (kdf->iter && ASN1_INTEGER_get_int64(&iterations, kdf->iter) == 1) entry.iterations = ClampToInt32(iterations);
    if (kdf->salt && kdf->salt->type == V_ASN1_OCTET_STRING) entry.salt = ColonHex(kdf->salt->value.octet_string);
    if (kdf->prf) entry.prfAlgorithm = DottedOid(kdf->prf->algorithm);
}

void DecodeShroudedKeyBag(Pkcs12BagContext& context, const PKCS12_SAFEBAG* bag) {
    Pkcs12Info& info = *context.info;
    Pkcs12KeyEntry entry;
    entry.encrypted = true;
    int64_t cost = 0;
    if (const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag)) {
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(sig, &alg, nullptr);
        if (alg) {
            ReadShroudedKeyAlgorithm(alg, entry);
            cost = KeyDerivationWork(alg);
        }
    }
    const Decryption result = DecryptBounded(context, cost, [&](const char* pass, int len) {
        Pkcs8PrivKeyInfoPtr p8(PKCS12_decrypt_skey(bag, pass, len));
        if (!p8) return false;
        entry.pem = KeyPem(p8.get());
        return true;
    });
    if (result == Decryption::kTooCostly)
        info.warnings.push_back(kKeyTooCostly);
    else if (result == Decryption::kFailed)
        info.warnings.push_back("Failed to decrypt key bag (wrong password?)");
    ReadBagAttributes(bag, entry);
    info.keys.push_back(std::move(entry));
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] InspectPkcs12
// -----------------------------------------------------------------------------------------------------------

// The first INTEGER of the re-encoded outer SEQUENCE; -1 when anything on the way fails.
int32_t ReadVersion(const PKCS12* p12) {
    unsigned char* der = nullptr;
    const int derLen = i2d_PKCS12(p12, &der);
    if (derLen <= 0 || der == nullptr) return -1;
    int32_t version = -1;
    const unsigned char* p = der;
    long len = 0;
    int tag = 0;
    int cls = 0;
    const int header = ASN1_get_object(&p, &len, &tag, &cls, derLen);
    if ((header & 0x80) == 0 && tag == V_ASN1_SEQUENCE) {
        Asn1IntegerPtr value(d2i_ASN1_INTEGER(nullptr, &p, len));
        int64_t v = 0;
        if (value && ASN1_INTEGER_get_int64(&v, value.get()) == 1 && v >= std::numeric_limits<int32_t>::min() &&
            v <= std::numeric_limits<int32_t>::max())
            version = static_cast<int32_t>(v);
    }
    OPENSSL_free(der);
    return version;
}

struct MacOutcome {
    bool told = false;          // a try verified, or every try ran: the MAC tells which password opens the file
    bool nullPassword = false;  // the file's empty password is the null one of PKCS12_create(NULL, ...)
};

MacOutcome CheckMac(PKCS12* p12, const char* password, int passwordLength, int64_t& run, Pkcs12Info& info) {
    MacOutcome outcome;
    const ASN1_OCTET_STRING* mac = nullptr;
    const X509_ALGOR* macAlg = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* iter = nullptr;
    PKCS12_get0_mac(&mac, &macAlg, &salt, &iter, p12);
    if (iter) {
        int64_t v = 0;
        if (ASN1_INTEGER_get_int64(&v, iter) == 1) info.macIterations = ClampToInt32(v);
    }
    if (macAlg) info.macAlgorithm = DottedOid(macAlg->algorithm);
    if (mac == nullptr) {
        info.warnings.push_back("No MAC found in PKCS#12.");
        return outcome;
    }
    info.mac = ColonHex(mac);
    // Weighed by the MAC's digest, before anything is derived.
    const int64_t cost = Pkcs12MacWork(macAlg, iter);
    // A skipped try leaves the MAC unchecked rather than invalid, whatever a try before it gave.
    auto skipped = [&](const char* which) {
        info.macNotChecked = std::string(kMacTooCostly) + which + " (" +
                             Pkcs12MacExcess(macAlg, iter, kMaxPkcs12Iterations - run) + ").";
        info.warnings.push_back(info.macNotChecked);
        return outcome;
    };
    if (!Affordable(run, cost)) return skipped("");
    ScopedErrMark mark;
    info.macValid = PKCS12_verify_mac(p12, password, passwordLength) == 1;
    // An empty field also opens a file made without a password, whose MAC only the null password verifies.
    if (!info.macValid && passwordLength == 0) {
        if (!Affordable(run, cost)) return skipped(" to try the absent password after the empty one");
        info.macValid = outcome.nullPassword = PKCS12_verify_mac(p12, nullptr, 0) == 1;
    }
    outcome.told = true;
    info.macChecked = true;
    return outcome;
}

void DecodeAuthSafeItem(Pkcs12BagContext& context, PKCS7* p7) {
    const int type = OBJ_obj2nid(p7->type);
    if (type == NID_pkcs7_data) {
        SafeBagStackPtr bags;
        {
            ScopedErrMark mark;
            bags.reset(PKCS12_unpack_p7data(p7));
        }
        if (bags) DecodePkcs12Bags(context, std::move(bags));
        return;
    }
    if (type != NID_pkcs7_encrypted) return;
    int64_t cost = 0;
    if (p7->d.encrypted && p7->d.encrypted->enc_data) cost = KeyDerivationWork(p7->d.encrypted->enc_data->algorithm);
    SafeBagStackPtr bags;
    const Decryption result = DecryptBounded(context, cost, [&](const char* pass, int len) {
        bags.reset(PKCS12_unpack_p7encdata(p7, pass, len));
        return static_cast<bool>(bags);
    });
    if (result == Decryption::kTooCostly)
        context.info->warnings.push_back(kItemTooCostly);
    else if (result == Decryption::kFailed)
        context.info->warnings.push_back("Failed to unpack an encrypted PKCS#7 bag (wrong password?)");
    else
        DecodePkcs12Bags(context, std::move(bags));
}

bool Fail(Pkcs12Info& info, std::string& err, const std::string& message) {
    info.error = message;
    err = message;
    return false;
}

}  // namespace

void DecodePkcs12Bags(Pkcs12BagContext& context, SafeBagStackPtr bags) {
    ScopedErrMark mark;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags.get()); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_certBag:
                DecodeCertBag(bag, *context.info);
                break;
            case NID_keyBag:
                DecodeKeyBag(bag, *context.info);
                break;
            case NID_pkcs8ShroudedKeyBag:
                DecodeShroudedKeyBag(context, bag);
                break;
            default:  // CRL, secret and nested safe-contents bags
                break;
        }
    }
}

bool InspectPkcs12(const std::string& path, const char* password, Pkcs12Info& info, std::string& err) {
    info = Pkcs12Info{};
    err.clear();
    // A caller's leftovers would be read as this call's reason; nothing of this call is left behind either.
    ERR_clear_error();
    ScopedErrMark mark;

    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    if (!ReadRegularFile(path, bytes, kMaxInspectedFileSize, &unread)) {
        if (unread != ReadFailure::kTooLarge) return Fail(info, err, "Failed to open .pfx file.");
        return Fail(info, err, "Failed to open .pfx file: " + DescribeFileTooLarge(path, kMaxInspectedFileSize) + ".");
    }
    const unsigned char* der = bytes.data();
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &der, static_cast<long>(bytes.size())));
    if (!p12) return Fail(info, err, "Invalid or corrupt PKCS#12 file.");

    info.version = ReadVersion(p12.get());
    const int passwordLength = static_cast<int>(std::strlen(password));
    int64_t iterationsRun = 0;
    const MacOutcome mac = CheckMac(p12.get(), password, passwordLength, iterationsRun, info);

    Pkcs7StackPtr items(PKCS12_unpack_authsafes(p12.get()));
    if (!items) return Fail(info, err, "Failed to unpack PKCS#12 authsafes.");
    info.authSafeCount = sk_PKCS7_num(items.get());

    Pkcs12BagContext context;
    context.info = &info;
    context.password = mac.nullPassword ? nullptr : password;
    context.passwordLength = passwordLength;
    context.alsoTryNullPassword = passwordLength == 0 && !mac.told;
    context.iterationsRun = &iterationsRun;
    for (int i = 0; i < info.authSafeCount; ++i) DecodeAuthSafeItem(context, sk_PKCS7_value(items.get(), i));
    return true;
}
