// Shared helpers of the generation tests: the openssl tool as oracle, file modes, a state reset.
#pragma once

#include <sys/stat.h>

#include <string>

#include "settings/app_state.h"
#include "support/temp_dir.h"

// Runs "openssl ARGS" with stdin closed, stderr folded into out; the exit status.
inline int Openssl(const std::string& args, std::string* out = nullptr) {
    return RunCommand("openssl " + args + " 2>&1", out);
}

inline std::string OpensslOut(const std::string& args) {
    std::string out;
    Openssl(args, &out);
    return out;
}

// Permission bits of path, or -1 when it does not exist.
inline int FileMode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}


#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "util/text_copy.h"

// The settings the generation workers read, back at their initial values; fixtures call it on the way in
// (then set what they need) and on the way out, so other suites in this program see the usual state.
inline void ResetGenerationSettings() {
    static const AppState kInitial;
    app.pkcs8EvpCipher = EVP_aes_256_cbc();  // what start-up sets for the "Default" choice
    CopyBounded(app.pkcs8Password, kInitial.pkcs8Password);
    CopyBounded(app.cnfFilename, kInitial.cnfFilename);
    CopyBounded(app.cfgFile, kInitial.cfgFile);
    CopyBounded(app.pfxFriendlyName, kInitial.pfxFriendlyName);
    CopyBounded(app.certSerialNumber, kInitial.certSerialNumber);
    CopyBounded(app.DHparamFile, kInitial.DHparamFile);
    app.useConfig = kInitial.useConfig;
    app.isCaType = kInitial.isCaType;
    app.cnfEditorText = kInitial.cnfEditorText;
    app.encryptTraditional = kInitial.encryptTraditional;
    app.exportAsPkcs8 = kInitial.exportAsPkcs8;
    app.saveModernAsBin = kInitial.saveModernAsBin;
    app.selectedHashAlgo = kInitial.selectedHashAlgo;
    app.selectedCurveIndex = kInitial.selectedCurveIndex;
    app.FFDHEgroup = kInitial.FFDHEgroup;
    app.dhBits = kInitial.dhBits;
    app.dsaBits = kInitial.dsaBits;
    app.keyType = kInitial.keyType;
    app.selectedFormat = kInitial.selectedFormat;
    app.flattenToPem = kInitial.flattenToPem;
    app.pfxEnabled = kInitial.pfxEnabled;
    app.keyPbeCipherNid = kInitial.keyPbeCipherNid;
    app.certPbeCipherNid = kInitial.certPbeCipherNid;
    app.pbeIterations = kInitial.pbeIterations;
    app.macIterations = kInitial.macIterations;
    app.msieKeyTypeValue = kInitial.msieKeyTypeValue;
    app.statusText = kInitial.statusText;
    app.statusLevel = kInitial.statusLevel;
}

// Fixture base: initial settings in, initial settings out; DH parameter file off and DSA at a test size.
class GenerationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGenerationSettings();
        CopyBounded(app.DHparamFile, "");
        app.dsaBits = 2048;
    }
    void TearDown() override { ResetGenerationSettings(); }
};
