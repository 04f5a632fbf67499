#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "app/startup_ui.h"
#include "settings/app_state.h"
#include "support/ui_harness.h"
#include "ui/widget_rects.h"
#include "util/text_copy.h"

namespace {

const char* const kAllTabs[] = {"Profiles",    "Certificate",     "Command Preview", "Command Output",
                                ".cnf Editor", "Section Builder", "History",         "Inspect",
                                "CRL",         "Verify",          "About",           "System Info"};

// Labels of the tabs in the bar, in bar order.
std::vector<std::string> TabLabels() {
    std::vector<std::string> out;
    ImGuiWindow* w = ImGui::FindWindowByName(kMainWindowTitle);
    if (w == nullptr) return out;
    ImGuiTabBar* bar = ImGui::GetCurrentContext()->TabBars.GetOrAddByKey(w->GetID("MainTabs"));
    std::vector<std::pair<float, std::string>> tabs;
    for (const ImGuiTabItem& t : bar->Tabs) tabs.emplace_back(t.Offset, bar->GetTabName(&t));
    std::sort(tabs.begin(), tabs.end());
    for (auto& t : tabs) out.push_back(t.second);
    return out;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        CopyBounded(app.exeDir, CERTAVO_BIN_DIR);
    }
    void TearDown() override { ResetAppState(); }
};

struct VisibilityCase {
    bool usePKI, pkiReady, showSystemInfo;
    bool crl, systemInfo;
};

TEST_F(MainWindowTest, TabVisibilityFollowsPkiAndSystemInfo) {
    const VisibilityCase cases[] = {
        {false, false, false, false, false}, {true, false, false, false, false}, {false, true, false, false, false},
        {true, true, false, true, false},    {false, false, true, false, true},  {true, true, true, true, true},
    };
    for (const VisibilityCase& c : cases) {
        ResetAppState();
        CopyBounded(app.exeDir, CERTAVO_BIN_DIR);
        app.usePKI = c.usePKI;
        app.pkiReady = c.pkiReady;
        app.showSystemInfo = c.showSystemInfo;
        UiHarness ui;
        ui.Frames(2);
        std::vector<std::string> expected;
        for (const char* label : kAllTabs) {
            const std::string l = label;
            if (l == "CRL" && !c.crl) continue;
            if (l == "System Info" && !c.systemInfo) continue;
            expected.push_back(l);
        }
        EXPECT_EQ(TabLabels(), expected) << c.usePKI << c.pkiReady << c.showSystemInfo;
    }
}

TEST_F(MainWindowTest, DefaultStateShowsTenTabsAndAllOnShowsTwelve) {
    {
        UiHarness ui;
        ui.Frames(2);
        EXPECT_EQ(TabLabels().size(), 10u);
    }
    app.usePKI = app.pkiReady = app.showSystemInfo = true;
    UiHarness ui;
    ui.Frames(2);
    EXPECT_EQ(TabLabels().size(), 12u);
}

TEST_F(MainWindowTest, StartupStatusIsReplacedByFirstTab) {
    // Start-up in a folder without profiles/profile.json (the tests run in the build folder).
    UiHarness ui;
    ApplyDefaultAppearance();
    LoadStartupData();
    EXPECT_EQ(app.statusText, "Failed to read: profiles/profile.json");
    EXPECT_EQ(app.statusLevel, kStatusError);
    ui.Frame();
    EXPECT_EQ(app.statusText, "Profiles");
    EXPECT_EQ(app.statusLevel, kStatusInfo);
    EXPECT_EQ(app.activeTabName, "Profiles");
}

TEST_F(MainWindowTest, ClickingHistoryTabSetsStatus) {
    UiHarness ui;
    ui.Frames(2);
    app.statusText = "something else";
    app.statusLevel = kStatusError;
    ASSERT_TRUE(ui.Click("History"));
    EXPECT_EQ(app.statusText, "History");
    EXPECT_EQ(app.statusLevel, kStatusInfo);
    EXPECT_EQ(app.activeTabName, "History");
}

TEST_F(MainWindowTest, EntryRuleFiresOncePerSwitch) {
    UiHarness ui;
    std::vector<std::string> seen;  // status text each time it changes
    auto draw = [&seen] {
        RenderGUI();
        if (seen.empty() || seen.back() != app.statusText) seen.push_back(app.statusText);
    };
    ui.SetDraw(draw);
    ui.Frames(2);
    EXPECT_EQ(seen, std::vector<std::string>{"Profiles"});
    // The first visit of a tab may report more than its name (the Certificate tab loads its template).
    ui.Click("Certificate");
    ui.Frames(3);
    const std::string onCertificate = app.statusText;
    seen = {onCertificate};
    ui.Click("History");
    ui.Frames(3);
    EXPECT_EQ(app.statusLevel, kStatusInfo);
    ui.Click("Certificate");
    ui.Frames(3);
    EXPECT_EQ(seen, (std::vector<std::string>{onCertificate, "History", "Certificate"}));
    EXPECT_EQ(app.statusLevel, kStatusInfo);

    // A later message survives further frames on the same tab.
    app.statusText = "Command generated successfully";
    app.statusLevel = kStatusSuccess;
    ui.Frames(5);
    EXPECT_EQ(app.statusText, "Command generated successfully");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
}

TEST_F(MainWindowTest, RemovingSelectedSystemInfoTabSelectsAnotherAndFiresRule) {
    app.showSystemInfo = true;
    UiHarness ui;
    int entries = 0;
    std::string last = app.activeTabName;
    ui.SetDraw([&] {
        RenderGUI();
        if (app.activeTabName != last) {
            ++entries;
            last = app.activeTabName;
        }
    });
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("System Info"));
    EXPECT_EQ(app.activeTabName, "System Info");
    entries = 0;
    app.showSystemInfo = false;
    ui.Frames(4);
    EXPECT_NE(app.activeTabName, "System Info");
    EXPECT_EQ(app.statusText, app.activeTabName);
    EXPECT_EQ(entries, 1);
}

TEST_F(MainWindowTest, ManyFramesOnEveryTabStayBalanced) {
    app.usePKI = app.pkiReady = app.showSystemInfo = true;
    UiHarness ui;
    ui.Frames(3);
    for (const char* label : kAllTabs) {
        ASSERT_TRUE(ui.Click(label)) << label;
        ui.Frames(5);
        EXPECT_EQ(app.activeTabName, label);
    }
    // Resizing the display and toggling the status line across frames.
    ui.SetDisplaySize(ImVec2(900, 700));
    app.showStatusBar = false;
    ui.Frames(3);
    app.showStatusBar = true;
    ui.Frames(3);
}

}  // namespace
