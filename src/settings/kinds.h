// The integer choices of the form, named, with one property table per kind. The AppState fields stay `int`
// (profiles store them as numbers); every question about a type is answered by its table, and an index
// outside a table is caught by the kind's IsValid... helper, never by a bare comparison.
#pragma once

#include <string>

// ---- key types ----
enum KeyType {
    kKeyRsa = 0,
    kKeyEc = 1,
    kKeyDsa = 2,
    kKeyDh = 3,
    kKeyX25519 = 4,
    kKeyX448 = 5,
    kKeyEd25519 = 6,
    kKeyEd448 = 7,
    kKeyTypeCount = 8
};

struct KeyTypeProps {
    const char* name;
    bool modern;       // X25519, X448, Ed25519, Ed448: PKCS#8 only, raw .bin copies, public-key file
    bool agreesOnly;   // DH, X25519, X448: no signature, so no request or certificate
    bool edDsa;        // Ed25519, Ed448: signs without a separate digest
    const int* sizes;  // the size list the form offers, or nullptr
    int sizeCount;
};

extern const KeyTypeProps keyTypeProps[kKeyTypeCount];

bool IsValidKeyType(int keyType);
// False outside the table, so an unknown type is never taken for a modern or EdDSA one.
bool IsModernKeyType(int keyType);
bool IsKeyAgreementOnlyType(int keyType);
bool IsEdDsaKeyType(int keyType);
bool CanSignKeyType(int keyType);
// X25519 and X448: modern, but agreeing keys only.
bool IsModernAgreementKeyType(int keyType);
// RSA, DSA, DH: the form offers a size list (keyTypeProps[].sizes).
bool HasKeySizeList(int keyType);
// bits is on the key type's size list (false for a type without one).
bool IsListedKeySize(int keyType, int bits);

// ---- certificate types ----
enum CertType {
    kCertSelfSignedTls = 0,
    kCertSelfSignedEmail = 1,
    kCertSelfSignedCodeSign = 2,
    kCertCaSignedTls = 3,
    kCertCaSignedEmail = 4,
    kCertCaSignedCodeSign = 5,
    kCertCsr = 6,
    kCertTypeCount = 7
};

enum CertClass { kCertClassSelfSigned, kCertClassCaSigned, kCertClassRequest };

struct CertTypeProps {
    const char* name;
    CertClass certClass;
    const char* templateFile;  // under extensions/; nullptr for the request type
    const char* section;       // the template's extension section (the CA's own for CA types)
    const char* leafSection;   // CA types: the end-entity section of the same template; else nullptr
};

extern const CertTypeProps certTypeProps[kCertTypeCount];

bool IsValidCertType(int certType);
bool IsSelfSignedCertType(int certType);
bool IsCaCertType(int certType);
bool IsCsrCertType(int certType);
// A type with an extension template (every type but the request).
bool HasCertTemplate(int certType);
// An end-entity section of a template: a self-signed type's section or a CA type's leaf section.
bool IsLeafTemplateSection(const std::string& section);

// ---- hash algorithms ----
enum HashAlgo {
    kHashSha1 = 0,
    kHashSha256 = 1,
    kHashSha384 = 2,
    kHashSha512 = 3,
    kHashSha3_224 = 4,
    kHashSha3_256 = 5,
    kHashSha3_384 = 6,
    kHashSha3_512 = 7,
    kHashAlgoCount = 8
};
constexpr int kDefaultHashAlgo = kHashSha512;
bool IsValidHashAlgo(int hashAlgo);
// Any value outside the table means SHA-512.
int EffectiveHashAlgo(int hashAlgo);

// ---- EC curves ----
enum EcCurve { kCurveP256 = 0, kCurveP384 = 1, kCurveP521 = 2, kEcCurveCount = 3 };
constexpr int kDefaultEcCurve = kCurveP521;
bool IsValidEcCurve(int curve);

// ---- certificate file formats ----
enum CertFormat { kFormatPem = 0, kFormatDer = 1, kCertFormatCount = 2 };
bool IsValidCertFormat(int format);

// ---- script shells ----
enum ShellMode { kShellCmd = 0, kShellBash = 1, kShellPowerShell = 2, kShellZsh = 3, kShellModeCount = 4 };
bool IsValidShellMode(int mode);

// ---- colour themes ----
enum Theme {
    kThemeDark = 0,
    kThemeLight = 1,
    kThemeClassic = 2,
    kThemeCherry = 3,
    kThemeNord = 4,
    kThemeLightFlat = 5,
    kThemeCount = 6
};
bool IsValidTheme(int theme);

// ---- CRL digests ----
enum CrlDigest { kCrlSha256 = 0, kCrlSha384 = 1, kCrlSha512 = 2, kCrlDigestCount = 3 };
bool IsValidCrlDigest(int digest);

// ---- MSIE key types of PKCS#12 creation (values in msieKeyTypeValues) ----
enum MsieKeyType { kMsieNone = 0, kMsieKeySig = 1, kMsieKeyEx = 2, kMsieKeyTypeCount = 3 };
bool IsValidMsieKeyType(int type);
