/*
 * Defines the single AppState instance, the two flag recomputations over the kinds tables, and the
 * build constants with the window title composed from them.
 */
#include "settings/app_state.h"

AppState app;

void RecomputeKeyFlags(AppState& s) {
    // An out-of-range keyType sets all three flags false, since each predicate checks the range
    // first; certType behaves the same below.
    s.isModernKey = IsModernKeyType(s.keyType);
    s.isKeyAgreementKey = IsKeyAgreementOnlyType(s.keyType);
    s.isEdKey = IsEdDsaKeyType(s.keyType);
}

void RecomputeCertTypeFlags(AppState& s) {
    s.isCaType = IsCaCertType(s.certType);
    s.isCsrType = IsCsrCertType(s.certType);
}

// The tables of the named kinds (names, sizes, templates) live beside their property tables in kinds.cpp.
const char* const historyFileName = "history.log";
const float fallbackColor[4] = {138 / 255.0f, 43 / 255.0f, 226 / 255.0f, 1.0f};

const char* const kDisplayName = "Certavo";
const char* const kDisplayNameStage = "Certavo (beta)";
const char* const kVersion = "0.9.7.97";
const char* const kBuildDate = "17-07-2026";
const char* const kFirstReleaseDate = "03-04-2025";
const char* const kMaker = "Vesk";
// Composed during dynamic initialization; the pointers it reads are constant-initialized, so they
// are ready before it.
const std::string windowTitle =
    std::string(kDisplayNameStage) + " - by " + kMaker + ", build " + kBuildDate + " v" + kVersion;
