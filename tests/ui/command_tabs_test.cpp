// Command Preview, Command Output and History tabs, drawn headless.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/confirm.h"
#include "ui/tabs.h"
#include "util/text_copy.h"

namespace {

// Draws the given tab inside a fixed 1500 by 950 window at the origin, then draws the confirmation
// prompt after End, so a popup the tab requests is shown in the same frame, outside the tab's
// window.
void InWindow(void (*tab)()) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1500, 950));
    ImGui::Begin("tab test");
    tab();
    ImGui::End();
    DrawConfirmationPrompt();
}

class CommandTabsTest : public ::testing::Test {
protected:
    // Both ends reset the global app state, so no test sees fields that another test left behind.
    void SetUp() override { ResetAppState(); }
    void TearDown() override { ResetAppState(); }
    void Use(void (*tab)()) {
        ui.SetDraw([tab] { InWindow(tab); });
        // Two frames run before the test acts, so the harness looks up widget positions from a
        // finished frame.
        ui.Frames(2);
    }
    // Declared before in, so the temporary folder exists before the working directory moves into
    // it and is still there when the directory moves back.
    TempDir dir;
    ScopedChdir in{dir.path()};  // history.log goes here
    UiHarness ui;
};

TEST_F(CommandTabsTest, ScriptNameFollowsTheModeOnlyForScriptExtensions) {
    struct Case {
        const char* name;
        int from, to;
        const char* result;
    };
    // Only a final lower-case .bat, .sh, .zsh or .ps1 is swapped for the new mode's extension. A
    // dot in a folder name, another extension, no extension, a trailing .bak or an upper-case .BAT
    // all leave the name as typed.
    const Case cases[] = {
        {"x.bat", kShellCmd, kShellPowerShell, "x.ps1"},   {"x.sh", kShellBash, kShellZsh, "x.zsh"},
        {"d.d/x.zsh", kShellZsh, kShellCmd, "d.d/x.bat"},  {"x.ps1", kShellPowerShell, kShellBash, "x.sh"},
        {"a.txt", kShellCmd, kShellBash, "a.txt"},         {"a", kShellCmd, kShellBash, "a"},
        {"a.bat.bak", kShellCmd, kShellBash, "a.bat.bak"}, {"a.BAT", kShellCmd, kShellBash, "a.BAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppState();
        app.shellMode = c.from;
        CopyBounded(app.scriptExportName, c.name);
        // The first drawing records the starting mode in lastShellMode, and the next frame reacts
        // to the mode change made after it.
        Use(DrawCommandPreviewTab);
        app.shellMode = c.to;
        ui.Frame();
        EXPECT_STREQ(app.scriptExportName, c.result);
        EXPECT_EQ(app.lastShellMode, c.to);
    }
    // A mode set before the first drawing (a profile) is no change.
    ResetAppState();
    app.shellMode = kShellZsh;
    CopyBounded(app.scriptExportName, "x.bat");
    // Before any drawing lastShellMode is -1, so the first frame only records the mode and keeps
    // the name.
    EXPECT_EQ(app.lastShellMode, -1);
    Use(DrawCommandPreviewTab);
    EXPECT_STREQ(app.scriptExportName, "x.bat");
    EXPECT_EQ(app.lastShellMode, kShellZsh);
}

TEST_F(CommandTabsTest, DefaultScriptNameKeepsTheFolder) {
    struct Case {
        const char* cert;
        int mode;
        const char* name;
    };
    // The default is the certificate path minus its last extension, plus _script and the mode's
    // extension. For example, a/b.c.der in zsh mode gives a/b.c_script.zsh, keeping the folder and
    // the inner dot, while an empty certificate name gives an empty script name.
    const Case cases[] = {
        {"cert.crt", kShellCmd, "cert_script.bat"},
        {"cert.crt", kShellBash, "cert_script.sh"},
        {"out.d/cert", kShellCmd, "out.d/cert_script.bat"},
        {"a/b.c.der", kShellZsh, "a/b.c_script.zsh"},
        {"", kShellCmd, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        ResetAppState();
        CopyBounded(app.certFilename, c.cert);
        app.shellMode = c.mode;
        Use(DrawCommandPreviewTab);
        EXPECT_STREQ(app.scriptExportName, c.name);
    }
    // Clearing the field brings the default back in the next frame.
    ResetAppState();
    Use(DrawCommandPreviewTab);
    // An emptied name is rebuilt on the next frame from the reset state's certificate name and
    // mode.
    app.scriptExportName[0] = '\0';
    ui.Frame();
    EXPECT_STREQ(app.scriptExportName, "cert_script.bat");
}

TEST_F(CommandTabsTest, ExportAsksBeforeReplacingAFile) {
    const std::string path = dir / "mine.sh";
    // The file already exists, so exporting asks first, and cancelling must leave these bytes in
    // place.
    WriteTestFile(path, "my own bytes");
    CopyBounded(app.scriptExportName, path);
    CopyBounded(app.opensslCommand, "openssl version");
    app.shellMode = kShellBash;
    Use(DrawCommandPreviewTab);

    ASSERT_TRUE(ui.Click("Export to Script"));
    EXPECT_TRUE(ui.PopupOpen(kConfirmPopupName));
    EXPECT_EQ(app.pendingConfirmation.message, "The file '" + path + "' already exists.\nOverwrite it?");
    ASSERT_TRUE(ui.Click("Cancel"));
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
    EXPECT_EQ(ReadTestFile(path), "my own bytes");

    ASSERT_TRUE(ui.Click("Export to Script"));
    ASSERT_TRUE(ui.Click("Overwrite"));
    EXPECT_EQ(app.statusText, "Script exported to: " + path);
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    // Overwriting writes a bash script, and rfind from position 0 checks only that the file starts
    // with the bash shebang.
    EXPECT_EQ(ReadTestFile(path).rfind("#!/bin/bash\n", 0), 0u);

    // A new name is written at once.
    const std::string fresh = dir / "fresh.bat";
    CopyBounded(app.scriptExportName, fresh);
    ASSERT_TRUE(ui.Click("Export to Script"));
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
    EXPECT_TRUE(std::filesystem::exists(fresh));

    // The clipboard receives the command text itself, not the script.
    ASSERT_TRUE(ui.Click("Copy to Clipboard"));
    EXPECT_EQ(app.statusText, "Command copied to clipboard");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_STREQ(ImGui::GetClipboardText(), "openssl version");
}

TEST_F(CommandTabsTest, OutputCopy) {
    // The %s checks that the output is copied as text and never used as a format string.
    app.outputText = "line one\n%s line two";
    Use(DrawCommandOutputTab);
    EXPECT_TRUE(ui.HasWidget("##Output"));
    ASSERT_TRUE(ui.Click("Copy to Clipboard"));
    EXPECT_EQ(app.statusText, "Command output copied to clipboard");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_STREQ(ImGui::GetClipboardText(), "line one\n%s line two");
}

TEST_F(CommandTabsTest, HistoryListsNewestFirstAndRestores) {
    // Over 2047 bytes of two-byte characters: the restore is cut on a character boundary.
    std::string longCommand;
    while (longCommand.size() < 3000) longCommand += "\xc3\xa9";
    // ImGui hides whatever follows ## in a label, so the first entry checks that restoring copies
    // the whole stored command, not just its visible part.
    app.commandHistory = {"openssl one ## tail", "openssl two", longCommand};
    CopyBounded(app.opensslCommand, "current");
    Use(DrawHistoryTab);
    // A smaller y is higher on screen: index 2, the newest entry, is drawn at the top.
    EXPECT_LT(ui.WidgetCenter("HistoryEntry/2").y, ui.WidgetCenter("HistoryEntry/1").y);
    EXPECT_LT(ui.WidgetCenter("HistoryEntry/1").y, ui.WidgetCenter("HistoryEntry/0").y);

    ASSERT_TRUE(ui.Click("HistoryEntry/0"));  // the bottom line is the oldest
    EXPECT_EQ(app.selectedHistoryIndex, 0);
    EXPECT_STREQ(app.opensslCommand, "openssl one ## tail");

    ASSERT_TRUE(ui.Click("HistoryEntry/2"));
    EXPECT_EQ(app.selectedHistoryIndex, 2);
    // The 1024th two-byte character would straddle byte 2047, so the restore stops after 1023
    // whole characters, which is 2046 bytes.
    EXPECT_EQ(std::string(app.opensslCommand), longCommand.substr(0, 2046));
}

// A long history draws only the rows in view; a row reached by scrolling is still selected and restored.
TEST_F(CommandTabsTest, LongHistoryDrawsTheRowsInViewAndScrolledRowsSelect) {
    // A thousand entries overflow the list, so only rows in view are submitted: the newest, 999,
    // at the top, and neither the middle row nor the oldest.
    for (int i = 0; i < 1000; ++i) app.commandHistory.push_back("openssl cmd" + std::to_string(i));
    Use(DrawHistoryTab);
    EXPECT_TRUE(ui.HasWidget("HistoryEntry/999"));
    EXPECT_FALSE(ui.HasWidget("HistoryEntry/500"));
    EXPECT_FALSE(ui.HasWidget("HistoryEntry/0"));

    // The list's child window is found by a fragment of its name, since ImGui prefixes child
    // window names with the parent's.
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find("##HistoryList") != std::string::npos) list = w;
    ASSERT_NE(list, nullptr);
    // Scrolling to the bottom brings the oldest rows into view, and two frames let the list redraw
    // at that position.
    ImGui::SetScrollY(list, list->ScrollMax.y);
    ui.Frames(2);
    EXPECT_FALSE(ui.HasWidget("HistoryEntry/500"));
    ASSERT_TRUE(ui.HasWidget("HistoryEntry/0"));
    // Entry 0 lies below entry 1, so a positive gap shows the scrolled rows are still drawn in
    // order.
    const float rowHeight = ui.WidgetCenter("HistoryEntry/0").y - ui.WidgetCenter("HistoryEntry/1").y;
    EXPECT_GT(rowHeight, 0.0f);

    ASSERT_TRUE(ui.Click("HistoryEntry/1"));
    EXPECT_EQ(app.selectedHistoryIndex, 1);
    EXPECT_STREQ(app.opensslCommand, "openssl cmd1");
    ASSERT_TRUE(ui.Click("HistoryEntry/0"));
    EXPECT_EQ(app.selectedHistoryIndex, 0);
    EXPECT_STREQ(app.opensslCommand, "openssl cmd0");
}

TEST_F(CommandTabsTest, HistoryExportsAndClear) {
    const std::string out = dir / "export.txt";
    CopyBounded(app.exportAsFile, out);
    app.commandHistory = {"c1", "c2", "c3"};
    Use(DrawHistoryTab);

    ASSERT_TRUE(ui.Click("Export All History"));
    EXPECT_EQ(ReadTestFile(out), "c1\nc2\nc3\n");
    // A selection of -1 (none) or 3 (past the end of three entries) writes nothing, so the file
    // still holds the full export.
    for (int index : {-1, 3}) {
        app.selectedHistoryIndex = index;
        ASSERT_TRUE(ui.Click("Export Selected"));
        EXPECT_EQ(ReadTestFile(out), "c1\nc2\nc3\n");
    }
    app.selectedHistoryIndex = 1;
    app.statusText = "before";
    ASSERT_TRUE(ui.Click("Export Selected"));
    EXPECT_EQ(ReadTestFile(out), "c2\n");
    EXPECT_EQ(app.statusText, "before");  // silent

    // Clear History empties history.log in the working directory, which is the fixture's temporary
    // folder.
    WriteTestFile("history.log", "c1\nc2\nc3\n");
    ASSERT_TRUE(ui.Click("Clear History"));
    EXPECT_TRUE(app.commandHistory.empty());
    EXPECT_EQ(app.selectedHistoryIndex, -1);
    EXPECT_EQ(ReadTestFile("history.log"), "");
    EXPECT_FALSE(ui.HasWidget("HistoryEntry/0"));

    // With no history, the export still creates the file, and it is empty.
    ASSERT_TRUE(ui.Click("Export All History"));
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(std::filesystem::file_size(out), 0u);

    // An unwritable path is left alone and reported nowhere.
    CopyBounded(app.exportAsFile, dir / "missing/export.txt");
    ASSERT_TRUE(ui.Click("Export All History"));
    // The export does not create missing folders.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_EQ(app.statusText, "before");
}

}  // namespace
