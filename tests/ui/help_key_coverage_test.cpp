// Every help key a drawn widget asks for has a text: the tabs are drawn over states that reach each of their
// branches while the lookup observer collects what ShowHelpTooltip was asked.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>
#include <utility>

#include "settings/app_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/help.h"
#include "ui/tabs.h"

namespace {

struct Lookup {
    const HelpTextMap* map;
    std::string key;
    bool found;
    bool operator<(const Lookup& o) const { return std::tie(map, key, found) < std::tie(o.map, o.key, o.found); }
};

std::set<Lookup> lookups;

void Record(const HelpTextMap& map, const std::string& key, bool found) { lookups.insert({&map, key, found}); }

const char* TableName(const HelpTextMap* map) {
    const std::pair<const HelpTextMap*, const char*> names[] = {
        {&extensionHelp, "extensionHelp"}, {&certificateHelp, "certificateHelp"}, {&commandHelp, "commandHelp"},
        {&settingsHelp, "settingsHelp"},   {&configHelp, "configHelp"},           {&historyHelp, "historyHelp"},
    };
    for (const auto& [m, name] : names)
        if (m == map) return name;
    return "a section's key help";
}

bool Seen(const HelpTextMap& map, const std::string& key) { return lookups.count({&map, key, true}) == 1; }

// One tab in a window tall enough that every header of the Certificate tab is on screen.
void DrawIn(void (*tab)()) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1650, 3300));
    ImGui::Begin("Help coverage", nullptr, ImGuiWindowFlags_NoSavedSettings);
    tab();
    ImGui::End();
}

struct CertState {
    int certType, keyType;
    bool pfx, pkcs8, existingCa, externalCsr, config, endEntity;
};

class HelpKeyCoverage : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        lookups.clear();
        helpLookupObserver = Record;
    }
    void TearDown() override {
        helpLookupObserver = nullptr;
        ResetAppState();
    }
    void Apply(const CertState& c) {
        app.certType = c.certType;
        app.keyType = c.keyType;
        app.pfxEnabled = c.pfx;
        app.exportAsPkcs8 = c.pkcs8;
        app.useExistingCA = c.existingCa;
        app.signExternalCsr = c.externalCsr;
        app.useConfig = c.config;
        app.createEndEntity = c.endEntity;
    }
    TempDir dir;
    ScopedChdir inDir{dir.path()};  // nothing the tabs look for is found here
    UiHarness ui{ImVec2(1700, 3400)};
};

TEST_F(HelpKeyCoverage, EveryLookupOfEveryTabFindsItsText) {
    const auto certTab = [] { DrawIn(DrawCertificateTab); };
    // The collapsed groups are opened once; their state lasts for the cases below.
    Apply({0, 0, true, true, false, false, false, false});
    ui.Frames(2, certTab);
    for (const char* header : {"PEM Encryption Settings", "PKCS#8 Encryption Settings", "Advanced Subject Fields"}) {
        ASSERT_TRUE(ui.Click(header, certTab)) << header;
    }

    std::vector<CertState> states;
    for (int type = 0; type < 7; ++type)
        for (int key = 0; key < 8; ++key) states.push_back({type, key, true, true, false, false, false, false});
    states.push_back({3, 0, true, true, false, false, true, true});   // CA with end entity and a config file
    states.push_back({3, 0, true, true, true, true, true, false});    // existing CA signing an external request
    states.push_back({4, 6, true, false, true, false, false, true});  // Ed25519 CA: the CA public-key field
    states.push_back({6, 0, false, false, false, false, true, false});
    for (const CertState& c : states) {
        Apply(c);
        ui.Frames(2, certTab);
    }

    app.verifyCheckCrl = true;
    ui.Frames(2, [] { DrawIn(DrawVerifyTab); });
    app.usePKI = app.pkiReady = app.showSystemInfo = true;
    for (void (*tab)() :
         {DrawProfilesTab, DrawCommandPreviewTab, DrawCommandOutputTab, DrawCnfEditorTab, DrawSectionBuilderTab,
          DrawHistoryTab, DrawInspectTab, DrawCrlTab, DrawAboutTab, DrawSystemInfoTab})
        ui.Frames(2, [tab] { DrawIn(tab); });

    const std::set<std::string> ownThemes = {"Cherry", "Nord", "Light Flat"};
    for (const Lookup& l : lookups)
        if (!l.found && !(l.map == &settingsHelp && ownThemes.count(l.key)))
            ADD_FAILURE() << TableName(l.map) << " has no text for \"" << l.key << "\"";

    for (const auto& [key, text] : certificateHelp) EXPECT_TRUE(Seen(certificateHelp, key)) << key;
    for (const char* key : {"certSerialNumber", "certValidityDays", "caValidityDays", "Hash Algorithm", "rsaKeyBits",
                            "ECC Curve", "DSA Bits", "Certificate Format", "dhBits", "pkcs8Cipher", "pkcs8Password",
                            "pkcs8Iter", "encryptTraditional", "saveModernAsBin", "FFDHEgroup"})
        EXPECT_TRUE(Seen(extensionHelp, key)) << key;
    for (const char* key : {"useConfig", "cfgFile", "cfgSection", "eeSectionCA"})
        EXPECT_TRUE(Seen(configHelp, key)) << key;
}

}  // namespace
