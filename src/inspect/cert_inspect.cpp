// Certificate inspection into CertInfo, and the two small helpers the certificate view uses.
//
// [SECTION] Reading the file
// [SECTION] Record fields
// [SECTION] Signature algorithm
// [SECTION] InspectCertificate
// [SECTION] DescribeSignatureAlgorithm, SerialHexToDecimal, SignatureColorName

#include "inspect/cert_inspect.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "settings/app_state.h"
#include "settings/status.h"
#include "util/asn1_text.h"
#include "util/bn_text.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"
#include "util/pem_or_der.h"
#include "util/time.h"

namespace {

using RsaPssParamsPtr = std::unique_ptr<RSA_PSS_PARAMS, decltype(&RSA_PSS_PARAMS_free)>;
using X509AlgorPtr = std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)>;

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Reading the file
// -----------------------------------------------------------------------------------------------------------

// The first PEM certificate block (text before it skipped), else a DER certificate from the start.
// The _AUX reader also takes "TRUSTED CERTIFICATE" blocks; the trust settings do not reach the DER.
X509Ptr ReadCertificate(const std::vector<unsigned char>& bytes) {
    return ReadPemOrDer<X509Ptr>(bytes, PEM_read_bio_X509_AUX, d2i_X509_bio);
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Record fields
// -----------------------------------------------------------------------------------------------------------

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // The pointer is into the BIO's own buffer, so the text is copied out before the caller frees
    // the BIO; an empty or failed BIO yields "".
    long len = BIO_get_mem_data(bio, &data);
    if (len <= 0 || data == nullptr) return std::string();
    return std::string(data, static_cast<std::size_t>(len));
}

std::string NameRfc2253(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || name == nullptr) return std::string();
    // The RFC 2253 flags print the entries in reverse stored order, comma-separated: a name stored
    // as O=x then CN=y reads "CN=y,O=x". A print error gives "".
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return std::string();
    return BioText(bio.get());
}

std::string ShortName(int nid) {
    const char* sn = OBJ_nid2sn(nid);
    return sn ? sn : "";
}

std::string ShortName(const ASN1_OBJECT* obj) { return ShortName(OBJ_obj2nid(obj)); }

// Long name, else short name, else dotted OID, cut to size - 1 bytes. The length is taken from the buffer:
// OBJ_obj2txt returns the untruncated length.
std::string ObjectText(const ASN1_OBJECT* obj, std::size_t size) {
    std::string buf(size, '\0');
    // A failed conversion leaves an empty name; size must be at least 1 for buf[0] to exist.
    if (OBJ_obj2txt(&buf[0], static_cast<int>(size), obj, 0) <= 0) buf[0] = '\0';
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// One pair per entry in certificate order; an entry whose value does not convert to UTF-8 is left out.
TextPairs NameEntries(const X509_NAME* name) {
    TextPairs out;
    if (name == nullptr) return out;
    int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (entry == nullptr) continue;
        unsigned char* utf8 = nullptr;
        // The conversion allocates utf8 and returns its length, negative on failure; the buffer is
        // freed before the next entry.
        int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (len < 0) continue;
        std::string value = utf8 ? std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len)) : "";
        OPENSSL_free(utf8);
        // Attribute names are cut to 79 bytes, so two long names sharing that start print alike.
        out.emplace_back(ObjectText(X509_NAME_ENTRY_get_object(entry), 80), std::move(value));
    }
    return out;
}

TextPairs ExtensionTexts(const X509* cert) {
    TextPairs out;
    int count = X509_get_ext_count(cert);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        if (ext == nullptr) continue;
        std::string name = ObjectText(X509_EXTENSION_get_object(ext), 128);
        BioPtr bio(BIO_new(BIO_s_mem()));
        std::string value = "(unprintable)";
        // A failed print keeps "(unprintable)" and drops any partial output; the errors it may
        // queue are removed by the mark InspectCertificate holds.
        if (bio && X509V3_EXT_print(bio.get(), ext, 0, 0) == 1) value = BioText(bio.get());
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

std::string Sha256Fingerprint(const X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), md, &len) != 1) return std::string();
    return FormatColonHexBytes(md, md + len);
}

std::vector<unsigned char> DerBytes(X509* cert) {
    // The first call with a null pointer only measures; the second writes into the sized buffer
    // and must report the same length, else the record gets no DER.
    int len = i2d_X509(cert, nullptr);
    if (len <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(len));
    unsigned char* p = der.data();
    if (i2d_X509(cert, &p) != len) return {};
    return der;
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Signature algorithm
// -----------------------------------------------------------------------------------------------------------

void ReadPssParameters(const ASN1_TYPE* param, SignatureAlgInfo& sig) {
    // Only an encoded SEQUENCE is decoded; absent or other parameters leave isPss false, and
    // DescribeSignatureAlgorithm still recognises PSS by the algorithm name.
    if (param == nullptr || param->type != V_ASN1_SEQUENCE || param->value.sequence == nullptr) return;
    const unsigned char* p = param->value.sequence->data;
    RsaPssParamsPtr pss(d2i_RSA_PSS_PARAMS(nullptr, &p, param->value.sequence->length), RSA_PSS_PARAMS_free);
    if (!pss) return;
    if (pss->hashAlgorithm) sig.digest = ShortName(pss->hashAlgorithm->algorithm);
    const X509_ALGOR* mgf = pss->maskGenAlgorithm;
    // MGF1's parameter is itself an AlgorithmIdentifier held as the SEQUENCE's raw bytes, so it is
    // decoded a second time to name the mask digest.
    if (mgf && OBJ_obj2nid(mgf->algorithm) == NID_mgf1 && mgf->parameter && mgf->parameter->type == V_ASN1_SEQUENCE &&
        mgf->parameter->value.sequence) {
        const unsigned char* q = mgf->parameter->value.sequence->data;
        X509AlgorPtr hash(d2i_X509_ALGOR(nullptr, &q, mgf->parameter->value.sequence->length), X509_ALGOR_free);
        if (hash) sig.mgf1Digest = ShortName(hash->algorithm);
    }
    if (pss->saltLength) {
        // A salt that does not fit in 32 bits keeps -1, which is shown as "default".
        int64_t salt = 0;
        if (ASN1_INTEGER_get_int64(&salt, pss->saltLength) == 1 && salt >= INT32_MIN && salt <= INT32_MAX)
            sig.saltLength = static_cast<int32_t>(salt);
    }
    sig.isPss = true;
}

SignatureAlgInfo ReadSignature(X509* cert) {
    SignatureAlgInfo sig;
    int mdnid = NID_undef, pknid = NID_undef;
    // On failure digest and signerKey stay empty; for RSASSA-PSS, ReadPssParameters may later
    // replace the digest with the one its parameters name.
    if (X509_get_signature_info(cert, &mdnid, &pknid, nullptr, nullptr) == 1) {
        sig.digest = ShortName(mdnid);
        sig.signerKey = ShortName(pknid);
    }
    const X509_ALGOR* alg = nullptr;
    X509_get0_signature(nullptr, &alg, cert);
    if (alg == nullptr) return sig;
    const ASN1_OBJECT* obj = nullptr;
    int ptype = V_ASN1_UNDEF;
    const void* pval = nullptr;
    X509_ALGOR_get0(&obj, &ptype, &pval, alg);
    int nid = OBJ_obj2nid(obj);
    sig.algorithm = ShortName(nid);
    if (nid == NID_rsassaPss) ReadPssParameters(alg->parameter, sig);
    return sig;
}

// Compares identifiers, not names: two different unknown OIDs both print "UNDEF".
bool TbsAlgorithmDiffers(const X509* cert) {
    const X509_ALGOR* outer = nullptr;
    X509_get0_signature(nullptr, &outer, cert);
    const X509_ALGOR* inner = X509_get0_tbs_sigalg(cert);
    if (outer == nullptr || inner == nullptr) return false;
    return OBJ_cmp(outer->algorithm, inner->algorithm) != 0;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

// -----------------------------------------------------------------------------------------------------------
// [SECTION] InspectCertificate
// -----------------------------------------------------------------------------------------------------------

bool InspectCertificate(const char* path, std::string& failureText) {
    // The old record goes first, so each failing return below leaves app.inspectedCert empty.
    app.inspectedCert.reset();
    ERR_clear_error();
    const std::string pathText = path ? path : "";
    auto fail = [&](const char* message, const std::string& what) {
        failureText = message + what;
        return FailWithStatus(failureText);
    };
    if (!FileExists(pathText)) return fail("File not found: ", pathText);
    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    if (!ReadRegularFile(pathText, bytes, kMaxInspectedFileSize, &unread))
        return fail("Failed to open file: ", DescribeReadFailure(pathText, unread));
    X509Ptr cert = ReadCertificate(bytes);
    if (!cert) return fail("Unrecognized or invalid certificate: ", pathText);

    // The record's printers may queue errors on odd content (an extension without a printer); none is a
    // failure of the load, so none is left behind.
    ScopedErrMark mark;
    // The record is filled completely before it is stored, so app.inspectedCert is never seen
    // half-built.
    auto info = std::make_shared<CertInfo>();
    info->subject = NameRfc2253(X509_get_subject_name(cert.get()));
    info->issuer = NameRfc2253(X509_get_issuer_name(cert.get()));
    info->notBefore = Asn1TimeToString(X509_get0_notBefore(cert.get()));
    info->notAfter = Asn1TimeToString(X509_get0_notAfter(cert.get()));
    info->validity = FormatOpenSslTimeLocal(info->notBefore) + "  to  " + FormatOpenSslTimeLocal(info->notAfter);
    info->serial = SerialNumberHex(cert.get());
    // The stored version counts from zero, so a v3 certificate (stored 2) shows 3.
    info->version = static_cast<int32_t>(X509_get_version(cert.get()) + 1);
    // A null key means it could not be decoded; the record then shows "UNKNOWN" with 0 bits.
    if (EVP_PKEY* key = X509_get0_pubkey(cert.get())) {
        info->pub_algo = ShortName(EVP_PKEY_get_base_id(key));
        info->pub_bits = EVP_PKEY_get_bits(key);
    } else {
        info->pub_algo = "UNKNOWN";
        info->pub_bits = 0;
    }
    info->subjectRDN = NameEntries(X509_get_subject_name(cert.get()));
    info->issuerRDN = NameEntries(X509_get_issuer_name(cert.get()));
    info->extensions = ExtensionTexts(cert.get());
    info->fingerprint = Sha256Fingerprint(cert.get());
    info->der = DerBytes(cert.get());
    info->signature = ReadSignature(cert.get());
    info->tbsSigAlg = ShortName(X509_get0_tbs_sigalg(cert.get())->algorithm);
    if (TbsAlgorithmDiffers(cert.get()))
        info->warnings.push_back("TBSCertificate signature OID differs from outer SignatureAlgorithm.");
    if (info->signature.digest == "SHA1")
        info->warnings.push_back("This certificate is signed with SHA-1 (deprecated).");

    app.inspectedCert = std::move(info);
    SetStatus("Loaded certificate: " + pathText, kStatusSuccess);
    return true;
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] DescribeSignatureAlgorithm, SerialHexToDecimal, SignatureColorName
// -----------------------------------------------------------------------------------------------------------

std::string DescribeSignatureAlgorithm(const SignatureAlgInfo& info) {
    const std::string& alg = info.algorithm;
    const std::string& key = info.signerKey;
    const std::string& md = info.digest;
    // EdDSA is tested first because it signs without a separate digest; the algorithm name is
    // preferred, the key type used when that is empty.
    if (key == "ED25519" || key == "ED448" || alg == "ED25519" || alg == "ED448") return alg.empty() ? key : alg;
    // A PSS certificate whose parameters did not decode still matches by name and shows "default"
    // for each part; decoded SHA256, SHA256 and 32 give "RSA-PSS (SHA256, MGF1-SHA256, salt=32)".
    if (info.isPss || alg == "RSASSA-PSS") {
        return "RSA-PSS (" + (md.empty() ? std::string("default") : md) + ", MGF1-" +
               (info.mgf1Digest.empty() ? std::string("default") : info.mgf1Digest) +
               ", salt=" + (info.saltLength < 0 ? std::string("default") : std::to_string(info.saltLength)) + ")";
    }
    if (alg == "RSA-SHA256") return "RSA PKCS#1 v1.5 with SHA-256";
    if (alg == "RSA-SHA384") return "RSA PKCS#1 v1.5 with SHA-384";
    if (alg == "RSA-SHA512") return "RSA PKCS#1 v1.5 with SHA-512";
    if (alg.empty()) {
        if (!key.empty() && !md.empty()) return key + " with " + md;
        if (!key.empty()) return key;
        if (!md.empty()) return md;
        return "(unknown)";
    }
    // "ecdsa-with-SHA256" becomes "ECDSA with SHA256"; the prefix is 11 characters long, hence
    // substr(11).
    if (alg.size() > 10 && StartsWith(alg, "ecdsa-with-")) return "ECDSA with " + alg.substr(11);
    // Anything else with both parts known, such as "DSA-SHA256" or "RSA-SHA1", becomes "DSA with
    // SHA256" or "RSA with SHA1"; otherwise the bare algorithm name stands.
    if (!key.empty() && !md.empty()) return key + " with " + md;
    return alg;
}

std::string SerialHexToDecimal(const std::string& hexText) {
    if (hexText.empty()) return "0";
    std::string digits;
    for (char c : hexText)
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != ':') digits.push_back(c);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty()) return "0";
    BIGNUM* raw = nullptr;
    ScopedErrMark mark;
    // BN_hex2bn reads only the leading hex digits and returns how many it took, so "1G" gives "1"
    // and "G1" gives ""; the mark drops any error a failure queues.
    if (BN_hex2bn(&raw, digits.c_str()) == 0) return std::string();
    BignumPtr bn(raw);
    return BignumToDecimal(bn.get());
}

const char* SignatureColorName(const SignatureAlgInfo& info) {
    // SHA-1 is checked first, so an ECDSA or PSS signature with SHA-1 is still Red.
    if (info.digest == "SHA1") return "Red";
    if (info.isPss || StartsWith(info.algorithm, "ecdsa") || StartsWith(info.signerKey, "ED")) return "Green";
    return "Orange";
}
