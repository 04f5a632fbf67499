/*
 * Checks the global app state after the windowless start-up steps run in an empty temp folder, and
 * the values a freshly constructed AppState holds. The first test runs the steps in a fixed order
 * inside its own ImGui context: appearance, data load, font scale, configuration export, providers
 * and crypto state. It then compares the style, status line, environment and cipher tables. The
 * second test only constructs an AppState.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "app/startup_ui.h"
#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"

// The start-up steps that need no window, run in an empty folder: no profile, no history.
TEST(StartupState, DefaultsWithoutProfile) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    ResetAppState();
    ImGui::CreateContext();
    ApplyDefaultAppearance();
    LoadStartupData();
    EXPECT_EQ(app.statusText, "Failed to read: profiles/profile.json");
    EXPECT_EQ(app.statusLevel, kStatusError);
    ApplyFontScale();
    ExportOpenSslConf();
    std::string err;
    ASSERT_TRUE(LoadProviders(err)) << err;
    InitCryptoState();

    ImGuiStyle& style = ImGui::GetStyle();
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    // Each style colour must match the dark preset in its red (x) and alpha (w) channels.
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        EXPECT_EQ(style.Colors[i].x, dark.Colors[i].x) << i;
        EXPECT_EQ(style.Colors[i].w, dark.Colors[i].w) << i;
    }
    EXPECT_EQ(style.WindowPadding.x, 12);
    EXPECT_EQ(style.WindowPadding.y, 8);
    EXPECT_EQ(style.FramePadding.x, 8);
    EXPECT_EQ(style.FramePadding.y, 4);
    EXPECT_EQ(style.ItemSpacing.x, 10);
    EXPECT_EQ(style.ItemSpacing.y, 6);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);

    // usePKI is on by default, so the CA directory check has the last word on the status line.
    EXPECT_EQ(app.statusText.rfind("[demoCA] CA directory initialized at: ", 0), 0u) << app.statusText;
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_TRUE(app.pkiReady);
    // The load failure stays in outputText, while statusText is overwritten by the CA directory
    // check.
    EXPECT_EQ(app.outputText, "Failed to read: profiles/profile.json");
    EXPECT_TRUE(app.commandHistory.empty());
    ASSERT_NE(std::getenv("OPENSSL_CONF"), nullptr);
    // With no profile, the exported configuration is this path, taken relative to the temp folder.
    EXPECT_STREQ(std::getenv("OPENSSL_CONF"), "extensions/v3_tls.cnf");

    // Blowfish lives only in the legacy provider.
    EVP_CIPHER* bf = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    EXPECT_NE(bf, nullptr);
    EVP_CIPHER_free(bf);
    // Entry 0 is "Default" with nid 0, ahead of the real ciphers. The combo items run parallel to
    // the names, one for one.
    ASSERT_FALSE(app.cipherNames.empty());
    EXPECT_EQ(app.cipherNames[0], "Default");
    EXPECT_EQ(app.cipherNids[0], 0);
    ASSERT_NE(app.pkcs8EvpCipher, nullptr);
    EXPECT_EQ(EVP_CIPHER_get_nid(app.pkcs8EvpCipher), NID_aes_256_cbc);
    ASSERT_EQ(app.cipherComboItems.size(), app.cipherNames.size());
    ImGui::DestroyContext();
}

TEST(StartupState, InitialValuesBeforeStartup) {
    AppState s;
    EXPECT_EQ(s.statusText, "Vesk17-07-2026");
    EXPECT_EQ(s.lastCertType, -1);
    EXPECT_EQ(s.pendingConfirmation.confirmLabel, "Yes");
    EXPECT_EQ(s.pendingConfirmation.cancelLabel, "No");
    EXPECT_FALSE(s.pendingConfirmation.openRequested);
    // The size and its list position disagree until the list is drawn.
    EXPECT_EQ(s.rsaKeyBits, 4096);
    EXPECT_EQ(s.rsaKeyBitsIndex, 0);
    EXPECT_EQ(s.dsaBits, 3072);
    // These pin the fixed sizes of the char buffers: 8 bytes for subjectC, 1024 for subject and
    // 2048 for opensslCommand.
    EXPECT_EQ(sizeof s.subjectC, 8u);
    EXPECT_EQ(sizeof s.subject, 1024u);
    EXPECT_EQ(sizeof s.opensslCommand, 2048u);
}
