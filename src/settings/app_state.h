// The one application-wide state. Fixed-size buffers are what ImGui text fields edit; every other writer
// copies into them with CopyBounded (util/text_copy.h).
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/index_entry.h"
#include "settings/kinds.h"

typedef struct evp_cipher_st EVP_CIPHER;

struct CertInfo;
struct CsrInfo;
struct KeyInfo;
struct DhParamsInfo;
struct Pkcs12Info;

enum StatusLevel { kStatusInfo = 0, kStatusWarning = 1, kStatusError = 2, kStatusSuccess = 3 };

// The shared "Confirm Action" request; one at a time, a new one replaces the old.
struct PendingConfirmation {
    std::string message;
    std::string confirmLabel = "Yes";
    std::string cancelLabel = "No";
    std::function<void()> onConfirm;
    bool openRequested = false;
};

// The style numbers a profile stores, named as ImGui's style names them. The drawing layer copies them to ImGui
// after a load (ui/appearance.h) and from it before a save; the initial values are ImGui's own.
struct ProfileStyle {
    struct Pair {
        float x;
        float y;
    };
    float FrameRounding = 0.0f;
    float Alpha = 1.0f;
    float FrameBorderSize = 0.0f;
    Pair WindowPadding{8.0f, 8.0f};
    Pair ItemSpacing{8.0f, 4.0f};
};

// How far the last profile load got with the appearance, for the drawing layer to apply: nothing, the font
// scale and theme, or those and the style numbers (a load that fails part-way keeps what it read before).
enum class LoadedAppearance { kNone, kScaleAndTheme, kAll };

struct AppState {
    // ---- status and output ----
    std::string statusText = "Vesk17-07-2026";
    int statusLevel = kStatusInfo;
    std::string outputText;

    // ---- profile identity and configuration files ----
    char profilePath[256] = "profiles/profile.json";
    char saveAsName[256] = "profiles/new_profile.json";
    char description[256] = "";
    char cnfFilename[256] = "extensions/v3_tls.cnf";
    char caCnfFilename[256] = "extensions/v3_ca_tls.cnf";
    std::string selectedCfgSection = "v3_ca";
    std::string eeSection = "v3_codesign";

    // ---- key ----
    int keyType = kKeyRsa;
    int rsaKeyBits = 4096;
    int rsaKeyBitsIndex = 0;  // disagrees with 4096 until the size list is first drawn
    int dsaBits = 3072;
    int dsaBitsIndex = 0;
    int dhBitsIndex = 0;
    int selectedCurveIndex = kDefaultEcCurve;
    bool FFDHEgroup = false;
    bool exportAsPkcs8 = false;
    bool encryptTraditional = true;
    char keyFilename[256] = "private.key";
    char pubKeyFilename[256] = "public.key";
    char pkcs8Password[256] = "";
    bool rememberPkcs8Password = false;

    // ---- certificate ----
    int certType = kCertSelfSignedTls;
    int selectedHashAlgo = kDefaultHashAlgo;
    int selectedFormat = kFormatPem;
    int certValidityDays = 3650;
    int caValidityDays = 7300;
    char certSerialNumber[256] = "";
    char CaCertSerialNumber[256] = "";
    char certFilename[256] = "cert.crt";
    bool flattenToPem = false;

    // ---- subject lines and parts ----
    char subject[1024] = "/C=US/ST=CA/L=San Francisco/O=MyOrg/OU=Dev/CN=www.example.com/emailAddress=admin@example.com";
    char caSubject[1024] = "/C=US/ST=NY/L=New York/O=MyOrg/OU=Dev/CN=ca.example.com/emailAddress=ca@example.com";

    char subjectC[8] = "KW";
    char subjectST[256] = "";
    char subjectL[256] = "";
    char subjectO[256] = "Vesk";
    char subjectOU[256] = "Dev";
    char subjectCN[256] = "www.example.com";
    char subjectEmail[256] = "";
    char subjectSerialNumber[256] = "";
    char subjectStreet[256] = "";
    char subjectPostalCode[32] = "";
    char subjectTitle[256] = "";
    char subjectGivenName[256] = "";
    char subjectSurname[256] = "";
    char subjectDc1[256] = "";
    char subjectDc2[256] = "";

    char caSubjectC[8] = "KW";
    char caSubjectST[256] = "";
    char caSubjectL[256] = "";
    char caSubjectO[256] = "Vesk";
    char caSubjectOU[256] = "Dev";
    char caSubjectCN[256] = "ca.example.com";
    char caSubjectEmail[256] = "";
    char caSubjectSerialNumber[256] = "";
    char caSubjectStreet[256] = "";
    char caSubjectPostalCode[32] = "";
    char caSubjectTitle[256] = "";
    char caSubjectGivenName[256] = "";
    char caSubjectSurname[256] = "";
    char caSubjectDc1[256] = "";
    char caSubjectDc2[256] = "";

    // ---- CA ----
    bool usePKI = true;
    bool useExistingCA = false;
    bool createEndEntity = true;
    bool deleteCsrAfterSigning = false;
    char caKeyFilename[256] = "rootCA.key";
    char caCertFilename[256] = "rootCA.crt";
    char caPubKeyFilename[256] = "publicCA.key";
    char caPassword[256] = "";
    bool rememberCaPassword = false;

    // ---- PKCS#12 ----
    char pfxFilename[256] = "cert.pfx";
    char pfxFriendlyName[256] = "";
    char pfxPassword[256] = "";
    bool rememberPfxPassword = true;

    // ---- appearance ----
    float fontScale = 1.0f;
    float fontSize = 17.0f;
    int themeIndex = kThemeDark;
    bool loadCjkGlyphs = false;
    bool showTooltips = true;
    bool showStatusBar = true;
    bool showSystemInfo = false;
    bool fontsDirty = false;
    ProfileStyle profileStyle;
    LoadedAppearance loadedAppearance = LoadedAppearance::kNone;

    // ---- start-up ----
    char exeDir[4096] = "";  // PATH_MAX: the real path is kept whole on Linux

    // ---- derived flags (see RecomputeKeyFlags / RecomputeCertTypeFlags) ----
    bool isModernKey = false;
    bool isKeyAgreementKey = false;
    bool isEdKey = false;
    bool isCaType = false;
    bool isCsrType = false;

    // ---- command, script and history ----
    char opensslCommand[2048] = "";
    std::vector<std::string> commandHistory;
    int selectedHistoryIndex = -1;
    char exportAsFile[256] = "openssl_cmd.bat";
    int shellMode = kShellCmd;
    char scriptExportName[256] = "";
    int lastShellMode = -1;  // set to shellMode at the first display of the Command Preview tab

    // ---- profiles list ----
    std::vector<std::string> profileNames;
    int selectedProfileIndex = 0;

    // ---- key and request working settings ----
    int dhBits = 2048;
    char DHparamFile[256] = "DHparams.key";
    char csrFilename[256] = "csr.csr";
    bool saveModernAsBin = false;
    int pkcs8Cipher = 0;
    int pkcs8CipherNid = 0;
    const EVP_CIPHER* pkcs8EvpCipher = nullptr;  // library-owned; set after the providers load
    int pkcs8Iter = 2048;
    char csrSanEntries[512] = "";
    bool csrNewKey = false;
    char externalCsrFilename[256] = "";
    bool signExternalCsr = false;
    char returnedCertFilename[256] = "";
    char chainFilename[256] = "";

    // ---- PKCS#12 working settings ----
    bool pfxEnabled = false;
    int macIterations = 1;
    int pbeIterations = 2048;
    int keyPbeCipher = 0;
    int keyPbeCipherNid = 0;
    int certPbeCipher = 0;
    int certPbeCipherNid = 0;
    int msieKeyType = 0;
    int msieKeyTypeValue = 0;

    // ---- cipher lists ----
    std::vector<std::string> cipherNames;
    std::vector<int> cipherNids;
    std::vector<const char*> cipherComboItems;
    bool cipherListsBuilt = false;

    // ---- subject editors ----
    bool subjectRawEdit = false, subjectRawShown = false;
    char subjectRawText[1024] = "";
    bool caSubjectRawEdit = false, caSubjectRawShown = false;
    char caSubjectRawText[1024] = "";
    bool advancedRawEdit = false, advancedRawShown = false;
    char advancedRawText[1024] = "";
    bool caAdvancedRawEdit = false, caAdvancedRawShown = false;
    char caAdvancedRawText[1024] = "";

    // ---- certificate-type switch ----
    int lastCertType = -1;

    // ---- configuration files and sections ----
    char cfgFile[256] = "extensions/config.cnf";
    bool useConfig = false;
    std::string selectedSection = "v3_ca_codesign";
    std::string cnfEditorText;
    std::vector<std::string> cnfSectionNames;
    std::map<std::string, std::string> cnfSectionTable;
    bool sectionEditorOpen = false;
    char cnfNewKey[64] = "";
    char cnfNewValue[256] = "";

    // ---- section builder ----
    std::string builderCnfText;
    std::vector<std::string> builderSections;
    std::map<std::string, std::map<std::string, std::string>> builderSectionData;
    int selectedBuilderSection = -1;
    char builderNewKey[64] = "";
    char builderNewValue[256] = "";
    char builderCustomSection[64] = "";
    int selectedTemplateIndex = 0;
    std::vector<std::string> templateNames;

    // ---- CA directory and CRL ----
    bool pkiReady = false;
    char caBaseDirInput[256] = "demoCA";
    std::string caBaseDir;
    std::vector<IndexEntry> indexEntries;
    int selectedIndexEntry = -1;
    char revokeSerialInput[64] = "";
    int crlDigestIndex = kCrlSha256;
    int crlNextUpdateDays = 7;

    // ---- inspection (shared_ptr so the record types may stay incomplete here) ----
    char inspectFilePath[PATH_MAX] = "";  // never saved; a path cut to fit would name another file
    int inspectedKind = 0;
    std::shared_ptr<CertInfo> inspectedCert;
    std::shared_ptr<CsrInfo> inspectedCsr;
    std::shared_ptr<KeyInfo> inspectedKey;
    std::shared_ptr<DhParamsInfo> inspectedDhParams;
    std::shared_ptr<Pkcs12Info> inspectedPkcs12;
    std::string inspectError;
    // The Inspect tab's own password fields: they only read the inspected file, are never saved in a profile
    // and never become the password of a generated file.
    char inspectPfxPassword[256] = "";
    char inspectPkcs8Password[256] = "";

    // ---- verification ----
    char verifyCertFile[256] = "";
    char verifyCaFile[256] = "demoCA/cacert.pem";
    char verifyUntrustedFile[256] = "";
    char verifyCrlFile[256] = "demoCA/crl/crl.pem";
    bool verifyCheckCrl = false;
    bool verifyDone = false;
    bool verifyOk = false;
    bool verifyCrlChecked = false;
    std::vector<std::string> verifyChain;
    std::string verifyResultText;

    // ---- window state ----
    std::string activeTabName;
    bool fontSizePending = false;
    std::string sysInfoText;
    char cpuBrand[64] = "";
    unsigned int logoTexture = 0;
    int logoWidth = 0, logoHeight = 0;
    PendingConfirmation pendingConfirmation;
};

extern AppState app;

// Derived flags, recomputed only at the points the window chooses.
void RecomputeKeyFlags(AppState& s);
void RecomputeCertTypeFlags(AppState& s);

// ---- constant tables ----
extern const char* const keyTypeNames[kKeyTypeCount];
extern const char* const certTypeNames[kCertTypeCount];
extern const char* const hashAlgoNames[kHashAlgoCount];
extern const char* const curveNames[kEcCurveCount];
extern const char* const certFormatNames[kCertFormatCount];
extern const char* const crlDigestNames[kCrlDigestCount];
extern const char* const msieKeyTypeNames[kMsieKeyTypeCount];
extern const int msieKeyTypeValues[kMsieKeyTypeCount];
extern const char* const themeNames[kThemeCount];
extern const int rsaKeySizes[4];
extern const int dsaKeySizes[3];
extern const int dhKeySizes[5];
extern const char* const historyFileName;
extern const float fallbackColor[4];

// Extension templates per certificate type (self-signed 0-2, CA 3-5 at slot type - 3); certTypeProps holds
// the same entries per type.
extern const char* const leafTemplateFiles[3];
extern const char* const leafTemplateSections[3];
extern const char* const caTemplateFiles[3];
extern const char* const caTemplateSections[3];
extern const char* const caLeafSections[3];

// Build constants.
extern const char* const kDisplayName;
extern const char* const kDisplayNameStage;
extern const char* const kVersion;
extern const char* const kBuildDate;
extern const char* const kFirstReleaseDate;
extern const char* const kMaker;
extern const std::string windowTitle;
