// Request inspection into CsrInfo.
//
// [SECTION] Text helpers
// [SECTION] Subject
// [SECTION] Signature
// [SECTION] Public key
// [SECTION] Extensions and attributes
// [SECTION] InspectCsr

#include "inspect/csr_inspect.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <set>

#include "generation/csr_request.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/bn_text.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"
#include "util/pem_or_der.h"

namespace {

using RsaPssParamsPtr = std::unique_ptr<RSA_PSS_PARAMS, decltype(&RSA_PSS_PARAMS_free)>;

struct DnShortName {
    const char* name;
    const char* shortName;
};

const DnShortName dnShortNames[] = {
    {"commonName", "CN"},
    {"2.5.4.3", "CN"},
    {"organizationName", "O"},
    {"2.5.4.10", "O"},
    {"organizationalUnitName", "OU"},
    {"2.5.4.11", "OU"},
    {"countryName", "C"},
    {"2.5.4.6", "C"},
    {"stateOrProvinceName", "ST"},
    {"2.5.4.8", "ST"},
    {"localityName", "L"},
    {"2.5.4.7", "L"},
    {"emailAddress", "emailAddress"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
};

struct ExpectedField {
    const char* shortName;
    const char* label;
};

const ExpectedField kExpectedSubjectFields[] = {
    {"CN", "Common Name (CN)"},
    {"O", "Organization (O)"},
    {"OU", "Organizational Unit (OU)"},
    {"C", "Country (C)"},
    {"ST", "State/Province (ST)"},
    {"L", "Locality (L)"},
    {"emailAddress", "Email Address (emailAddress)"},
};

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Text helpers
// -----------------------------------------------------------------------------------------------------------

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // The text is whatever the memory BIO holds so far; a BIO nothing was written to gives an
    // empty string.
    long len = BIO_get_mem_data(bio, &data);
    if (len <= 0 || data == nullptr) return std::string();
    return std::string(data, static_cast<std::size_t>(len));
}

// OBJ_obj2txt into a buffer of size bytes (names allowed unless numeric); the result is cut to size - 1.
std::string ObjectText(const ASN1_OBJECT* obj, std::size_t size, bool numeric) {
    if (obj == nullptr) return std::string();
    std::string buf(size, '\0');
    // On failure the first byte is zeroed so the strlen below yields an empty string rather than
    // stale buffer contents.
    if (OBJ_obj2txt(&buf[0], static_cast<int>(size), obj, numeric ? 1 : 0) <= 0) buf[0] = '\0';
    // OBJ_obj2txt leaves a NUL-terminated string inside the zero-filled buffer, so trimming at
    // strlen drops the padding: with a size of 128, "commonName" comes back as 10 characters.
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// The SHA-256 digest of bytes as colon-separated hex, 32 groups for the 32-byte digest; empty when
// the digest call fails.
std::string Sha256ColonHex(const std::vector<unsigned char>& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return std::string();
    return FormatColonHexBytes(md, md + len);
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Subject
// -----------------------------------------------------------------------------------------------------------

std::string NameRfc2253(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // An empty string covers a failed BIO, a null name and a failed print alike.
    if (!bio || name == nullptr) return std::string();
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return std::string();
    return BioText(bio.get());
}

// Every entry stays; a value that does not convert to UTF-8 is shown empty.
void ReadSubjectEntries(const X509_NAME* name, CsrInfo& info) {
    if (name == nullptr) return;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (entry == nullptr) continue;
        unsigned char* utf8 = nullptr;
        const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        std::string value;
        if (len > 0 && utf8 != nullptr) value.assign(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
        OPENSSL_free(utf8);
        // The pair's first half is the attribute's long name, or its dotted OID when it has none,
        // cut to 127 characters.
        info.subjectRDN.emplace_back(ObjectText(X509_NAME_ENTRY_get_object(entry), 128, false), std::move(value));
    }
}

void CheckSubjectFields(CsrInfo& info) {
    // present holds each entry's own text plus its mapped short name, so a subject holding only
    // commonName and countryName counts CN and C and yields five warnings (O, OU, ST, L,
    // emailAddress); repeated entries count once.
    std::set<std::string> present;
    for (const auto& entry : info.subjectRDN) {
        present.insert(entry.first);
        for (const DnShortName& dn : dnShortNames)
            if (entry.first == dn.name) present.insert(dn.shortName);
    }
    for (const ExpectedField& field : kExpectedSubjectFields)
        if (present.count(field.shortName) == 0)
            info.warnings.push_back(std::string("Subject is missing the '") + field.label + "' field.");
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Signature
// -----------------------------------------------------------------------------------------------------------

void ReadPssParameters(const X509_ALGOR* alg, CsrInfo& info) {
    const ASN1_TYPE* param = alg->parameter;
    // PSS parameters must be an encoded SEQUENCE; anything else gives only the warning and leaves
    // sigParams empty.
    if (param == nullptr || param->type != V_ASN1_SEQUENCE || param->value.sequence == nullptr) {
        info.warnings.push_back("RSASSA-PSS algorithm has no parameters. This may be non-standard.");
        return;
    }
    // A local cursor is used because d2i advances the pointer it is given.
    const unsigned char* p = param->value.sequence->data;
    RsaPssParamsPtr pss(d2i_RSA_PSS_PARAMS(nullptr, &p, param->value.sequence->length), RSA_PSS_PARAMS_free);
    if (!pss) {
        info.warnings.push_back("Could not parse RSASSA-PSS parameters.");
        return;
    }
    // saltLength is optional in the parameters; when absent, or when it does not fit in int64, no
    // saltlen item is written.
    if (pss->saltLength) {
        int64_t salt = 0;
        if (ASN1_INTEGER_get_int64(&salt, pss->saltLength) == 1)
            info.sigParams += "saltlen=" + std::to_string(salt) + " ";
    }
    const X509_ALGOR* mgf = pss->maskGenAlgorithm;
    // Records the mask-generation algorithm's dotted OID only when its parameter is a SEQUENCE;
    // the hash inside that parameter is not read.
    if (mgf && mgf->parameter && mgf->parameter->type == V_ASN1_SEQUENCE)
        info.sigParams += "mgf=" + ObjectText(mgf->algorithm, 64, true) + " ";
    // Checked in this order, and each field not found gives one warning built from its label.
    if (pss->hashAlgorithm) info.sigParams += "hash=" + ObjectText(pss->hashAlgorithm->algorithm, 64, true) + " ";
}

void ReadSignature(X509_REQ* req, CsrInfo& info) {
    const ASN1_BIT_STRING* sig = nullptr;
    const X509_ALGOR* alg = nullptr;
    X509_REQ_get0_signature(req, &sig, &alg);
    if (alg != nullptr && alg->algorithm != nullptr) {
        // The dotted OID is always kept, and it also serves as sigAlgName when the library has no
        // long name for it.
        info.sigAlgOid = ObjectText(alg->algorithm, 128, true);
        const int nid = OBJ_obj2nid(alg->algorithm);
        const char* longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
        info.sigAlgName = longName != nullptr ? longName : info.sigAlgOid;
    }
    if (sig != nullptr && sig->data != nullptr && sig->length > 0) {
        // signature and rawSignature get the same bytes; the bit count is the byte count times
        // eight, so a 256-byte signature reports 2048 bits.
        info.signature.assign(sig->data, sig->data + sig->length);
        info.signatureLength = sig->length;
        info.signatureBits = sig->length * 8;
        info.rawSignature = info.signature;
    }
    // Any error text from verification is discarded when the signature verifies, so signatureError
    // is non-empty only on failure.
    info.signatureValid = VerifyCsrSignature(req, &info.signatureError);
    if (info.signatureValid) info.signatureError.clear();
    // PSS parameters are read after verification; this only adds to sigParams and warnings.
    if (alg != nullptr && OBJ_obj2nid(alg->algorithm) == NID_rsassaPss) ReadPssParameters(alg, info);
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Public key
// -----------------------------------------------------------------------------------------------------------

void ReadPublicKey(X509_REQ* req, CsrInfo& info) {
    // The key is borrowed from the request and is not freed here.
    EVP_PKEY* key = X509_REQ_get0_pubkey(req);
    if (key == nullptr) return;
    info.pubBits = EVP_PKEY_get_bits(key);
    const char* typeName = EVP_PKEY_get0_type_name(key);
    info.pubAlgo = typeName != nullptr ? typeName : "UNKNOWN";
    // First call measures, second encodes; a length mismatch clears spkiDer, which also leaves
    // spkiFingerprint empty.
    const int len = i2d_PUBKEY(key, nullptr);
    if (len > 0) {
        info.spkiDer.resize(static_cast<std::size_t>(len));
        unsigned char* p = info.spkiDer.data();
        if (i2d_PUBKEY(key, &p) != len) info.spkiDer.clear();
    }
    if (!info.spkiDer.empty()) info.spkiFingerprint = Sha256ColonHex(info.spkiDer);

    if (EVP_PKEY_is_a(key, "RSA")) {
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        const bool haveN = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1;
        const bool haveE = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
        // Each number the query allocated is freed here, even when only one of the two queries
        // succeeded.
        BignumPtr nOwned(n), eOwned(e);
        if (haveN && haveE) {
            // The modulus is written in hex and the exponent in decimal, so a common exponent
            // reads "65537".
            info.rsaModulus = BignumToHex(n);
            info.rsaExponent = BignumToDecimal(e);
        }
    } else if (EVP_PKEY_is_a(key, "EC")) {
        char group[80] = {};
        // A group name longer than the 80-byte buffer makes the query fail and curve stays empty.
        if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1)
            info.curve = group;
        unsigned char pub[256];
        std::size_t pubLen = 0;
        if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &pubLen) == 1 &&
            pubLen > 2 && pub[0] == 4 && pubLen % 2 == 1) {
            // For a P-256 key pubLen is 65, so half is 32: X is bytes 1 to 32 and Y is bytes 33 to
            // 64.
            const std::size_t half = (pubLen - 1) / 2;
            info.ecX = RawBytesToHex(pub + 1, half);
            info.ecY = RawBytesToHex(pub + 1 + half, half);
        }
    }
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] Extensions and attributes
// -----------------------------------------------------------------------------------------------------------

void ReadExtensions(X509_REQ* req, CsrInfo& info) {
    // The returned stack is owned here; a request with no extension-request attribute gives null
    // and adds no extensions.
    X509ExtStackPtr exts(X509_REQ_get_extensions(req));
    if (!exts) return;
    for (int i = 0; i < sk_X509_EXTENSION_num(exts.get()); ++i) {
        X509_EXTENSION* ext = sk_X509_EXTENSION_value(exts.get(), i);
        if (ext == nullptr) continue;
        CsrExtension out;
        out.name = ObjectText(X509_EXTENSION_get_object(ext), 128, false);
        // name and oid carry the same text, a long name when the library knows one.
        out.oid = out.name;
        out.critical = X509_EXTENSION_get_critical(ext) == 1;
        // An extension without a printer is kept, as the certificate view keeps it.
        BioPtr bio(BIO_new(BIO_s_mem()));
        out.value = "(unprintable)";
        // The placeholder stays whenever printing fails, not only when no printer exists.
        if (bio && X509V3_EXT_print(bio.get(), ext, 0, 0) == 1) out.value = BioText(bio.get());
        info.extensions.push_back(std::move(out));
    }
}

// Value and type from the attribute's first value.
void FirstValue(const ASN1_TYPE* value, std::string& text, std::string& type) {
    // Both outputs are cleared first, so a null value leaves them empty.
    text.clear();
    type.clear();
    if (value == nullptr) return;
    if (value->type == V_ASN1_UTF8STRING || value->type == V_ASN1_PRINTABLESTRING) {
        const ASN1_STRING* str = value->value.asn1_string;
        if (str != nullptr && str->data != nullptr)
            text.assign(reinterpret_cast<const char*>(str->data), static_cast<std::size_t>(str->length));
        type = value->type == V_ASN1_UTF8STRING ? "UTF8String" : "PrintableString";
        return;
    }
    // Any other type keeps an empty text and reports its tag number; an IA5String, for example,
    // gives "22".
    type = std::to_string(value->type);
}

std::vector<unsigned char> TypeDer(const ASN1_TYPE* value) {
    if (value == nullptr) return {};
    // The whole typed value is encoded, tag and length included, not just its content bytes.
    const int len = i2d_ASN1_TYPE(value, nullptr);
    if (len <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(len));
    unsigned char* p = der.data();
    if (i2d_ASN1_TYPE(value, &p) != len) return {};
    return der;
}

void ReadAttributes(const X509_REQ* req, CsrInfo& info) {
    const int count = X509_REQ_get_attr_count(req);
    for (int i = 0; i < count; ++i) {
        X509_ATTRIBUTE* attr = X509_REQ_get_attr(req, i);
        if (attr == nullptr) continue;
        const ASN1_OBJECT* obj = X509_ATTRIBUTE_get0_object(attr);
        const std::string oid = ObjectText(obj, 128, true);
        const int nid = OBJ_obj2nid(obj);
        // Only the first value is looked at; an attribute with no values yields an empty value and
        // type.
        const ASN1_TYPE* first = X509_ATTRIBUTE_count(attr) > 0 ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
        std::string value, type;
        FirstValue(first, value, type);
        if (nid == NID_pkcs9_challengePassword) {
            // Only one challenge password is kept; a later one replaces an earlier one.
            info.challengePassword = value;
        } else if (nid != NID_undef) {
            CsrAttributeInfo known;
            const char* longName = OBJ_nid2ln(nid);
            known.name = longName != nullptr ? longName : "";
            known.value = std::move(value);
            known.oid = oid;
            info.attributes.push_back(std::move(known));
        } else {
            CsrUnknownAttribute unknown;
            unknown.oid = oid;
            unknown.value = std::move(value);
            unknown.type = std::move(type);
            unknown.der = TypeDer(first);
            // The index counts every attribute position, including those that were skipped or
            // routed elsewhere.
            unknown.index = i;
            info.unknownAttributes.push_back(std::move(unknown));
        }
    }
}

// -----------------------------------------------------------------------------------------------------------
// [SECTION] InspectCsr
// -----------------------------------------------------------------------------------------------------------

// One PEM request (text before it skipped), else a DER request from the start; the failed attempt's errors
// never reach a later message.
X509ReqPtr ReadRequest(const std::vector<unsigned char>& bytes) {
    return ReadPemOrDer<X509ReqPtr>(bytes, PEM_read_bio_X509_REQ, d2i_X509_REQ_bio);
}

std::vector<unsigned char> RequestDer(X509_REQ* req) {
    // The request is re-encoded from its parsed form, and the fingerprint is computed over this
    // encoding.
    const int len = i2d_X509_REQ(req, nullptr);
    if (len <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(len));
    unsigned char* p = der.data();
    if (i2d_X509_REQ(req, &p) != len) return {};
    return der;
}

std::string RequestText(X509_REQ* req) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return std::string();
    // The printer's result is not checked; whatever it wrote still precedes the PEM block.
    X509_REQ_print(bio.get(), req);
    PEM_write_bio_X509_REQ(bio.get(), req);
    return BioText(bio.get());
}

}  // namespace

std::string CsrUnknownAttribute::DerHex() const { return FormatColonHexBytes(der.begin(), der.end()); }

std::string CsrInfo::SignatureHex() const { return FormatColonHexBytes(signature.begin(), signature.end()); }

bool InspectCsr(const char* path) {
    auto record = std::make_shared<CsrInfo>();
    // The new record is published before anything is read, so after a failure app.inspectedCsr
    // holds a record with only error set.
    app.inspectedCsr = record;
    CsrInfo& info = *record;
    const std::string pathText = path != nullptr ? path : "";
    // An error left by an earlier operation must not become this request's signature error.
    ERR_clear_error();
    // Each failure stores the message in the record, shows it as an error status, empties the
    // error queue and returns false.
    auto fail = [&](const char* message, const std::string& what) {
        info.error = message + what;
        SetStatus(info.error, kStatusError);
        ERR_clear_error();
        return false;
    };

    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    // Files above kMaxInspectedFileSize are refused here, and DescribeReadFailure gives the reason
    // text.
    if (!ReadRegularFile(pathText, bytes, kMaxInspectedFileSize, &unread))
        return fail("Failed to open CSR: ", DescribeReadFailure(pathText, unread));
    X509ReqPtr req = ReadRequest(bytes);
    if (!req) return fail("Unrecognized or invalid CSR: ", pathText);

    {
        // The printers and parameter queries may queue errors on odd content; none is a failure of the load.
        ScopedErrMark mark;
        const X509_NAME* subject = X509_REQ_get_subject_name(req.get());
        info.subject = NameRfc2253(subject);
        ReadSubjectEntries(subject, info);
        CheckSubjectFields(info);
        // The stored value is cast as is, so a v1 request reports 0.
        info.version = static_cast<int32_t>(X509_REQ_get_version(req.get()));
    }
    // Signature reading sits outside both marked blocks; whatever it leaves on the error queue is
    // cleared before the success status.
    ReadSignature(req.get(), info);
    {
        ScopedErrMark mark;
        ReadPublicKey(req.get(), info);
        ReadExtensions(req.get(), info);
        ReadAttributes(req.get(), info);
        info.der = RequestDer(req.get());
        // With no DER there is no fingerprint, only this warning.
        if (info.der.empty())
            info.warnings.push_back("Could not calculate CSR fingerprint: DER data is empty.");
        else
            info.fingerprint = Sha256ColonHex(info.der);
        info.pem = RequestText(req.get());
    }

    // These checks run once every reader has filled the record, so their warnings follow those
    // added while reading the subject and signature.
    if (info.extensions.empty()) info.warnings.push_back("CSR does not request any X.509 extensions.");
    if (!info.signatureValid) info.warnings.push_back("CSR signature verification failed: " + info.signatureError);
    // Only RSA keys are held to the size check: a 1024-bit RSA key warns, while an EC key of any
    // size never does.
    if (info.pubAlgo == "RSA" && info.pubBits < 2048)
        info.warnings.push_back("RSA key size is less than 2048 bits (not secure).");
    if (!info.unknownAttributes.empty()) info.warnings.push_back("CSR contains unknown or unsupported attributes.");

    // The queue is emptied before success, so a caller never sees errors that a successful load
    // left behind.
    ERR_clear_error();
    SetStatus("Loaded CSR: " + pathText, kStatusSuccess);
    return true;
}
