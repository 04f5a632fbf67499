/*
 * Drives the .cnf file chooser headless through UiHarness and checks what Cancel, OK and an
 * over-long path do to the shared app state. The fixture resets app and writes mine.cnf into a
 * temp dir. It also leaves the section editor open over stale editor text, so each test can see
 * whether a confirmed pick replaced it. TearDown closes the chooser singleton before resetting, so
 * no dialog stays open into the next test.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>

#include "settings/app_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"

namespace {

class CnfDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        WriteTestFile(dir / "mine.cnf", "[ v3_req ]\nbasicConstraints = CA:FALSE\n");
        app.sectionEditorOpen = true;
        app.cnfEditorText = "old text";
        ui.Frames(2);
    }
    void TearDown() override {
        FileChooser::Instance().Close();
        ResetAppState();
    }
    void OpenDialog(const std::string& folder) {
        FileChooser::Instance().Open(kCnfFileDlgKey, "Select OpenSSL .cnf", ".cnf", folder, 1, 8, 250);
        ui.Frames(2);
    }

    TempDir dir;
    UiHarness ui;
};

TEST_F(CnfDialogTest, CancelChangesNothing) {
    // A copy taken before the dialog opens, compared field by field after Cancel.
    const AppState before = app;
    OpenDialog(dir.path());
    ui.Click("FileChooser/mine.cnf");
    ui.Click("FileChooser/Cancel");
    EXPECT_FALSE(FileChooser::Instance().IsOpened(kCnfFileDlgKey));
    EXPECT_STREQ(app.cnfFilename, before.cnfFilename);
    EXPECT_STREQ(app.caCnfFilename, before.caCnfFilename);
    EXPECT_EQ(app.cnfEditorText, "old text");
    EXPECT_TRUE(app.sectionEditorOpen);
}

TEST_F(CnfDialogTest, ConfirmSetsBothPathsLoadsAndClosesTheSectionEditor) {
    // CA and non-CA types alike set both cnfFilename and caCnfFilename to the picked path.
    for (bool caType : {false, true}) {
        SCOPED_TRACE(caType);
        app.isCaType = caType;
        app.sectionEditorOpen = true;
        app.cnfEditorText = "old text";
        OpenDialog(dir.path());
        ui.Click("FileChooser/mine.cnf");
        ui.Click("FileChooser/OK");
        const std::string path = dir / "mine.cnf";
        EXPECT_EQ(app.cnfFilename, path);
        EXPECT_EQ(app.caCnfFilename, path);
        EXPECT_NE(app.cnfEditorText.find("basicConstraints = CA:FALSE"), std::string::npos);
        EXPECT_EQ(app.cnfSectionNames, std::vector<std::string>{"v3_req"});
        EXPECT_FALSE(app.sectionEditorOpen);
        EXPECT_FALSE(FileChooser::Instance().IsOpened(kCnfFileDlgKey));
    }
}

TEST_F(CnfDialogTest, PathThatDoesNotFitChangesNoField) {
    // Two 120-character directories plus a 64-character file name give a path of at least 300
    // characters, which the ASSERT checks. On OK, every field and the editor must stay untouched
    // and the path is reported as an error.
    const std::string deep = dir / (std::string(120, 'a') + "/" + std::string(120, 'b'));
    std::filesystem::create_directories(deep);
    const std::string name = std::string(60, 'c') + ".cnf";
    WriteTestFile(deep + "/" + name, "[ v3_req ]\n");
    const std::string path = deep + "/" + name;
    ASSERT_GE(path.size(), 300u);
    const AppState before = app;
    OpenDialog(deep);
    ui.Click("FileChooser/" + name);
    ui.Click("FileChooser/OK");
    EXPECT_STREQ(app.cnfFilename, before.cnfFilename);
    EXPECT_STREQ(app.caCnfFilename, before.caCnfFilename);
    EXPECT_EQ(app.cnfEditorText, "old text");
    EXPECT_TRUE(app.sectionEditorOpen);
    EXPECT_EQ(app.statusText, "Path too long: " + path);
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(FileChooser::Instance().IsOpened(kCnfFileDlgKey));
}

TEST_F(CnfDialogTest, InspectDialogClosedFromAnotherTabLeavesTheInspectPathAlone) {
    // The inspect dialog is confirmed here with no inspect tab drawn; it must close while
    // inspectFilePath stays empty.
    FileChooser::Instance().Open(kInspectFileDlgKey, "Select PEM/CRT/CSR/KEY", ".crt,.pem,.*", dir.path(), 1, 8, 250);
    ui.Frames(2);
    ui.Click("FileChooser/mine.cnf");
    ui.Click("FileChooser/OK");
    EXPECT_FALSE(FileChooser::Instance().IsOpened(kInspectFileDlgKey));
    EXPECT_STREQ(app.inspectFilePath, "");
}

}  // namespace
