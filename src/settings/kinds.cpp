/*
 * Defines the option tables of the form and the property rows for each key type and certificate
 * type, then answers every kind question through small predicates. Each predicate checks the index
 * range before it reads a row, so any out-of-range value, such as -1, gives false instead of
 * reading past a table.
 */
#include "settings/kinds.h"

#include <iterator>

#include "settings/app_state.h"

// ---- the constant tables of the form (declared in app_state.h), one list each ----
constexpr const char* const keyTypeNames[kKeyTypeCount] = {"RSA",    "ECC",  "DSA",     "DH",
                                                           "X25519", "X448", "Ed25519", "Ed448"};
// Like keyTypeNames, constexpr because the constexpr keyTypeProps and certTypeProps read these
// names in constant expressions; tables that no row reads stay plain const.
constexpr const char* const certTypeNames[kCertTypeCount] = {
    "Self-Signed TLS", "Self-Signed Email",  "Self-Signed CodeSign", "CA-Signed TLS",
    "CA-Signed Email", "CA-Signed CodeSign", "CSR (for external CA)"};
const char* const hashAlgoNames[kHashAlgoCount] = {"SHA-1",    "SHA-256",  "SHA-384",  "SHA-512",
                                                   "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"};
const char* const curveNames[kEcCurveCount] = {"prime256v1", "secp384r1", "secp521r1"};
const char* const certFormatNames[kCertFormatCount] = {"PEM (.crt)", "DER (.cer)"};
const char* const crlDigestNames[kCrlDigestCount] = {"sha256", "sha384", "sha512"};
const char* const msieKeyTypeNames[kMsieKeyTypeCount] = {"None", "Signing Only (KEY_SIG)",
                                                         "Signing+Encryption (KEY_EX)"};
// Parallel to msieKeyTypeNames: the value at index i goes with the name at index i.
const int msieKeyTypeValues[kMsieKeyTypeCount] = {0, 0x80, 0x10};
const char* const themeNames[kThemeCount] = {"Dark", "Light", "Classic", "Cherry", "Nord", "Light Flat"};
// These lengths must match the extern declarations in app_state.h, while keyTypeProps takes each
// count through std::size.
const int rsaKeySizes[4] = {2048, 3072, 4096, 8192};
const int dsaKeySizes[3] = {1024, 2048, 3072};
const int dhKeySizes[5] = {2048, 3072, 4096, 6144, 8192};

// The three self-signed types in order, then the three CA types in the same order.
constexpr const char* const leafTemplateFiles[3] = {"v3_tls.cnf", "v3_email.cnf", "v3_codesign.cnf"};
// These tables are constexpr for the same reason: certTypeProps reads their entries as constants.
constexpr const char* const leafTemplateSections[3] = {"v3_req", "v3_email", "v3_codesign"};
constexpr const char* const caTemplateFiles[3] = {"v3_ca_tls.cnf", "v3_ca_email.cnf", "v3_ca_codesign.cnf"};
constexpr const char* const caTemplateSections[3] = {"v3_ca_tls", "v3_ca_email", "v3_ca_codesign"};
constexpr const char* const caLeafSections[3] = {"v3_tls", "v3_email", "v3_codesign"};

// ---- key types ----
constexpr KeyTypeProps keyTypeProps[kKeyTypeCount] = {
    // name                   modern agrees edDsa  sizes
    {keyTypeNames[kKeyRsa], false, false, false, rsaKeySizes, static_cast<int>(std::size(rsaKeySizes))},
    {keyTypeNames[kKeyEc], false, false, false, nullptr, 0},
    {keyTypeNames[kKeyDsa], false, false, false, dsaKeySizes, static_cast<int>(std::size(dsaKeySizes))},
    {keyTypeNames[kKeyDh], false, true, false, dhKeySizes, static_cast<int>(std::size(dhKeySizes))},
    {keyTypeNames[kKeyX25519], true, true, false, nullptr, 0},
    {keyTypeNames[kKeyX448], true, true, false, nullptr, 0},
    {keyTypeNames[kKeyEd25519], true, false, true, nullptr, 0},
    {keyTypeNames[kKeyEd448], true, false, true, nullptr, 0},
};

// Rows of keyTypeProps are found by their position in the initializer, not by the name column, so
// their order must follow the kKey values that this range check and every lookup use.
bool IsValidKeyType(int keyType) { return keyType >= 0 && keyType < kKeyTypeCount; }
bool IsModernKeyType(int keyType) { return IsValidKeyType(keyType) && keyTypeProps[keyType].modern; }
bool IsKeyAgreementOnlyType(int keyType) { return IsValidKeyType(keyType) && keyTypeProps[keyType].agreesOnly; }
bool IsEdDsaKeyType(int keyType) { return IsValidKeyType(keyType) && keyTypeProps[keyType].edDsa; }
// Signing is refused only for rows flagged agreement-only: DH, X25519 and X448.
bool CanSignKeyType(int keyType) { return IsValidKeyType(keyType) && !keyTypeProps[keyType].agreesOnly; }
// True only for X25519 and X448, the rows flagged both modern and agreement-only.
bool IsModernAgreementKeyType(int keyType) { return IsModernKeyType(keyType) && IsKeyAgreementOnlyType(keyType); }
bool HasKeySizeList(int keyType) { return IsValidKeyType(keyType) && keyTypeProps[keyType].sizes != nullptr; }
// Linear scan of the type's size list: RSA with 4096 or DSA with 1024 gives true, RSA with 1024
// false, and ECC, which has no list, always false.
bool IsListedKeySize(int keyType, int bits) {
    if (!HasKeySizeList(keyType)) return false;
    const KeyTypeProps& type = keyTypeProps[keyType];
    for (int i = 0; i < type.sizeCount; ++i)
        if (type.sizes[i] == bits) return true;
    return false;
}

// ---- certificate types ----
constexpr CertTypeProps certTypeProps[kCertTypeCount] = {
    {certTypeNames[kCertSelfSignedTls], kCertClassSelfSigned, leafTemplateFiles[0], leafTemplateSections[0], nullptr},
    {certTypeNames[kCertSelfSignedEmail], kCertClassSelfSigned, leafTemplateFiles[1], leafTemplateSections[1], nullptr},
    {certTypeNames[kCertSelfSignedCodeSign], kCertClassSelfSigned, leafTemplateFiles[2], leafTemplateSections[2],
     nullptr},
    {certTypeNames[kCertCaSignedTls], kCertClassCaSigned, caTemplateFiles[0], caTemplateSections[0], caLeafSections[0]},
    {certTypeNames[kCertCaSignedEmail], kCertClassCaSigned, caTemplateFiles[1], caTemplateSections[1],
     caLeafSections[1]},
    {certTypeNames[kCertCaSignedCodeSign], kCertClassCaSigned, caTemplateFiles[2], caTemplateSections[2],
     caLeafSections[2]},
    {certTypeNames[kCertCsr], kCertClassRequest, nullptr, nullptr, nullptr},
};

// As with key types, certTypeProps rows are found by position, so they must stay in the order of
// the kCert values.
bool IsValidCertType(int certType) { return certType >= 0 && certType < kCertTypeCount; }
bool IsSelfSignedCertType(int certType) {
    return IsValidCertType(certType) && certTypeProps[certType].certClass == kCertClassSelfSigned;
}
bool IsCaCertType(int certType) {
    return IsValidCertType(certType) && certTypeProps[certType].certClass == kCertClassCaSigned;
}
bool IsCsrCertType(int certType) {
    return IsValidCertType(certType) && certTypeProps[certType].certClass == kCertClassRequest;
}
// The three self-signed and three CA-signed rows have a template file and give true; the CSR row
// has none.
bool HasCertTemplate(int certType) { return IsValidCertType(certType) && certTypeProps[certType].templateFile; }
bool IsLeafTemplateSection(const std::string& section) {
    for (const CertTypeProps& type : certTypeProps) {
        // Self-signed rows offer their own section as the leaf one, CA-signed rows their
        // leafSection, and the CSR row has neither. Example: "v3_tls" and "v3_req" give true,
        // "v3_ca_tls" false.
        const char* leaf = type.certClass == kCertClassCaSigned ? type.leafSection : type.section;
        if (leaf != nullptr && section == leaf) return true;
    }
    return false;
}

// ---- the other kinds ----
bool IsValidHashAlgo(int hashAlgo) { return hashAlgo >= 0 && hashAlgo < kHashAlgoCount; }
// Example: -1 or kHashAlgoCount fall back to kHashSha512; a valid index passes through unchanged.
int EffectiveHashAlgo(int hashAlgo) { return IsValidHashAlgo(hashAlgo) ? hashAlgo : kHashSha512; }
// The remaining checks share one rule: a value is valid from 0 up to its count, exclusive.
bool IsValidEcCurve(int curve) { return curve >= 0 && curve < kEcCurveCount; }
bool IsValidCertFormat(int format) { return format >= 0 && format < kCertFormatCount; }
bool IsValidShellMode(int mode) { return mode >= 0 && mode < kShellModeCount; }
bool IsValidTheme(int theme) { return theme >= 0 && theme < kThemeCount; }
bool IsValidCrlDigest(int digest) { return digest >= 0 && digest < kCrlDigestCount; }
bool IsValidMsieKeyType(int type) { return type >= 0 && type < kMsieKeyTypeCount; }
