#include "settings/kinds.h"

#include "settings/app_state.h"

const KeyTypeProps keyTypeProps[kKeyTypeCount] = {
    // name       modern agrees edDsa  sizes        count
    {"RSA", false, false, false, rsaKeySizes, 4},
    {"ECC", false, false, false, nullptr, 0},
    {"DSA", false, false, false, dsaKeySizes, 3},
    {"DH", false, true, false, dhKeySizes, 5},
    {"X25519", true, true, false, nullptr, 0},
    {"X448", true, true, false, nullptr, 0},
    {"Ed25519", true, false, true, nullptr, 0},
    {"Ed448", true, false, true, nullptr, 0},
};

bool IsValidKeyType(int keyType) { return keyType >= 0 && keyType < kKeyTypeCount; }
bool IsModernKeyType(int keyType) { return IsValidKeyType(keyType) && keyTypeProps[keyType].modern; }
bool IsKeyAgreementOnlyType(int keyType) { return IsValidKeyType(keyType) && keyTypeProps[keyType].agreesOnly; }
bool IsEdDsaKeyType(int keyType) { return IsValidKeyType(keyType) && keyTypeProps[keyType].edDsa; }
bool CanSignKeyType(int keyType) { return IsValidKeyType(keyType) && !keyTypeProps[keyType].agreesOnly; }
bool IsModernAgreementKeyType(int keyType) { return IsModernKeyType(keyType) && IsKeyAgreementOnlyType(keyType); }

const CertTypeProps certTypeProps[kCertTypeCount] = {
    {"Self-Signed TLS", kCertClassSelfSigned, "v3_tls.cnf", "v3_req", nullptr},
    {"Self-Signed Email", kCertClassSelfSigned, "v3_email.cnf", "v3_email", nullptr},
    {"Self-Signed CodeSign", kCertClassSelfSigned, "v3_codesign.cnf", "v3_codesign", nullptr},
    {"CA-Signed TLS", kCertClassCaSigned, "v3_ca_tls.cnf", "v3_ca_tls", "v3_tls"},
    {"CA-Signed Email", kCertClassCaSigned, "v3_ca_email.cnf", "v3_ca_email", "v3_email"},
    {"CA-Signed CodeSign", kCertClassCaSigned, "v3_ca_codesign.cnf", "v3_ca_codesign", "v3_codesign"},
    {"CSR (for external CA)", kCertClassRequest, nullptr, nullptr, nullptr},
};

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

bool IsValidHashAlgo(int hashAlgo) { return hashAlgo >= 0 && hashAlgo < kHashAlgoCount; }
int EffectiveHashAlgo(int hashAlgo) { return IsValidHashAlgo(hashAlgo) ? hashAlgo : kHashSha512; }
bool IsValidEcCurve(int curve) { return curve >= 0 && curve < kEcCurveCount; }
bool IsValidCertFormat(int format) { return format >= 0 && format < kCertFormatCount; }
bool IsValidShellMode(int mode) { return mode >= 0 && mode < kShellModeCount; }
bool IsValidTheme(int theme) { return theme >= 0 && theme < kThemeCount; }
bool IsValidCrlDigest(int digest) { return digest >= 0 && digest < kCrlDigestCount; }
