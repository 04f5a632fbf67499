// Shared helpers of the generation tests: file modes and the settings reset (the openssl runner is
// support/oracle.h).
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <string>

#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/text_copy.h"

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

// The application state at its initial values, with the cipher start-up sets for the "Default" choice;
// fixtures call it on the way in (then set what they need) and on the way out.
inline void ResetGenerationSettings() {
    ResetAppState();
    app.pkcs8EvpCipher = EVP_aes_256_cbc();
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
