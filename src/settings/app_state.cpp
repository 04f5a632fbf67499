#include "settings/app_state.h"

AppState app;

void RecomputeKeyFlags(AppState& s) {
    s.isModernKey = s.keyType >= 4 && s.keyType <= 7;
    s.isKeyAgreementKey = s.keyType >= 3 && s.keyType <= 5;
    s.isEdKey = s.keyType == 6 || s.keyType == 7;
}

void RecomputeCertTypeFlags(AppState& s) {
    s.isCaType = s.certType >= 3 && s.certType <= 5;
    s.isCsrType = s.certType == 6;
}

const char* const keyTypeNames[8] = {"RSA", "ECC", "DSA", "DH", "X25519", "X448", "Ed25519", "Ed448"};
const char* const certTypeNames[7] = {"Self-Signed TLS",    "Self-Signed Email", "Self-Signed CodeSign",
                                      "CA-Signed TLS",      "CA-Signed Email",   "CA-Signed CodeSign",
                                      "CSR (for external CA)"};
const char* const hashAlgoNames[8] = {"SHA-1",    "SHA-256",  "SHA-384",  "SHA-512",
                                      "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"};
const char* const curveNames[3] = {"prime256v1", "secp384r1", "secp521r1"};
const char* const certFormatNames[2] = {"PEM (.crt)", "DER (.cer)"};
const char* const crlDigestNames[3] = {"sha256", "sha384", "sha512"};
const char* const msieKeyTypeNames[3] = {"None", "Signing Only (KEY_SIG)", "Signing+Encryption (KEY_EX)"};
const int msieKeyTypeValues[3] = {0, 0x80, 0x10};
const char* const themeNames[6] = {"Dark", "Light", "Classic", "Cherry", "Nord", "Light Flat"};
const int rsaKeySizes[4] = {2048, 3072, 4096, 8192};
const int dsaKeySizes[3] = {1024, 2048, 3072};
const int dhKeySizes[5] = {2048, 3072, 4096, 6144, 8192};
const char* const historyFileName = "history.log";
const float fallbackColor[4] = {138 / 255.0f, 43 / 255.0f, 226 / 255.0f, 1.0f};

const char* const leafTemplateFiles[3] = {"v3_tls.cnf", "v3_email.cnf", "v3_codesign.cnf"};
const char* const leafTemplateSections[3] = {"v3_req", "v3_email", "v3_codesign"};
const char* const caTemplateFiles[3] = {"v3_ca_tls.cnf", "v3_ca_email.cnf", "v3_ca_codesign.cnf"};
const char* const caTemplateSections[3] = {"v3_ca_tls", "v3_ca_email", "v3_ca_codesign"};
const char* const caLeafSections[3] = {"v3_tls", "v3_email", "v3_codesign"};

const char* const kDisplayName = "Certavo";
const char* const kDisplayNameStage = "Certavo (beta)";
const char* const kVersion = "0.9.7.97";
const char* const kBuildDate = "17-07-2026";
const char* const kFirstReleaseDate = "03-04-2025";
const char* const kMaker = "Vesk";
const std::string windowTitle =
    std::string(kDisplayNameStage) + " - by " + kMaker + ", build " + kBuildDate + " v" + kVersion;
