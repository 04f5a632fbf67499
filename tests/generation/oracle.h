// Shared helpers of the generation tests: the openssl tool as oracle, file modes, a state reset.
#pragma once

#include <string>
#include <sys/stat.h>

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

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

#include <openssl/evp.h>

#include "util/text_copy.h"

// The settings the generation workers read, back at their initial values (keys cleartext-free by default:
// "Default" cipher, empty password).
inline void ResetGenerationSettings() {
    app.pkcs8EvpCipher = EVP_aes_256_cbc();
    CopyBounded(app.pkcs8Password, "");
    app.encryptTraditional = true;
    app.exportAsPkcs8 = false;
    app.saveModernAsBin = false;
    app.selectedHashAlgo = 3;
    app.selectedCurveIndex = 2;
    app.FFDHEgroup = false;
    app.dhBits = 2048;
    app.dsaBits = 2048;
    app.keyType = 0;
    app.selectedFormat = 0;
    app.flattenToPem = false;
    app.pfxEnabled = false;
    CopyBounded(app.pfxFriendlyName, "");
    CopyBounded(app.certSerialNumber, "");
    CopyBounded(app.DHparamFile, "");
    app.keyPbeCipherNid = 0;
    app.certPbeCipherNid = 0;
    app.pbeIterations = 2048;
    app.macIterations = 1;
    app.msieKeyTypeValue = 0;
    app.statusText.clear();
    app.statusLevel = kStatusInfo;
}
