// .cnf Editor and Section Builder tabs, drawn headless.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "cnf/cnf_load.h"
#include "settings/app_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/confirm.h"
#include "ui/file_chooser.h"
#include "ui/help.h"
#include "ui/main_window.h"
#include "ui/section_templates.h"
#include "ui/tabs.h"
#include "util/text.h"
#include "util/text_copy.h"

namespace {

// Draws one tab in a fixed 1500x980 window at the origin, then the confirmation prompt, so
// overwrite popups opened by Save show in the same frame. The fixed size keeps widget centres and
// the corner used to park the mouse stable.
void InWindow(void (*tab)()) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1500, 980));
    ImGui::Begin("tab test");
    tab();
    ImGui::End();
    DrawConfirmationPrompt();
}

// The first tooltip window is named "##Tooltip_00"; it counts only while Active, since the window
// object lingers after the tooltip stops being drawn.
bool TooltipShown() {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w != nullptr && w->Active;
}

// Width of the tooltip's text, to tell which text it shows.
float TooltipWidth() {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    // -1 when no tooltip window exists, a value no text width can equal.
    return w == nullptr ? -1.0f : w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x;
}

// More than a thousand characters, with line breaks and tabs.
std::string LongPaste() {
    std::string text;
    // Adds whole two-line sections until the text reaches 1500 bytes, so it always ends on a full
    // line.
    for (int i = 0; text.size() < 1500; ++i)
        text += "[s" + std::to_string(i) + "]\n\tkey = value " + std::to_string(i) + "\n";
    return text;
}

class CnfTabsTest : public ::testing::Test {
protected:
    // Both template paths point into the temp dir, so Load and Save touch only files the tests
    // write.
    void SetUp() override {
        ResetAppState();
        CopyBounded(app.cnfFilename, dir / "ext.cnf");
        CopyBounded(app.caCnfFilename, dir / "ca.cnf");
    }
    void TearDown() override { ResetAppState(); }
    void Use(void (*tab)()) {
        // Two frames after switching let the new tab's widgets register before any click.
        ui.SetDraw([tab] { InWindow(tab); });
        ui.Frames(2);
    }
    // Opens the section table on section of text through the section list.
    void EditSection(const std::string& text, const std::string& section) {
        WriteTestFile(app.cnfFilename, text);
        Use(DrawCnfEditorTab);
        ASSERT_TRUE(ui.Click("Load"));
        ASSERT_TRUE(ui.Click("Select Section"));
        ASSERT_TRUE(ui.Click("Select Section/" + section));
        ASSERT_TRUE(app.sectionEditorOpen);
    }
    // Saves path through "Save" and the overwrite prompt when the file is there.
    void Save(const std::string& path) {
        // Existence is sampled before the click, because Save creates the file and a later check
        // would always find it.
        const bool exists = std::filesystem::exists(path);
        ASSERT_TRUE(ui.Click("Save"));
        if (exists) {
            ASSERT_TRUE(ui.PopupOpen(kConfirmPopupName));
            EXPECT_EQ(app.pendingConfirmation.message, "File '" + path + "' already exists.\nOverwrite?");
            ASSERT_TRUE(ui.Click("Overwrite"));
        }
        // Whether or not a prompt came up, the status line is the full path followed by " Saved.".
        EXPECT_EQ(app.statusText, path + " Saved.");
    }
    void Save() { Save(app.cnfFilename); }
    TempDir dir;
    UiHarness ui;
};

TEST_F(CnfTabsTest, EditorKeepsALongPasteAndSavesWhatIsShown) {
    WriteTestFile(app.cnfFilename, "[old]\nold = text that is longer than what replaces it\n");
    Use(DrawCnfEditorTab);
    ASSERT_TRUE(ui.Click("Load"));
    const std::string paste = LongPaste();
    ASSERT_TRUE(ui.ReplaceText("##cnf", paste, false));
    EXPECT_EQ(app.cnfEditorText, paste);
    Save();
    // The file holds the trimmed text: the trailing newline is dropped on save.
    EXPECT_EQ(ReadTestFile(app.cnfFilename), Trim(paste));

    // Deleting leaves nothing of the old text behind.
    ASSERT_TRUE(ui.ReplaceText("##cnf", "[a]\n", false));
    EXPECT_EQ(app.cnfEditorText, "[a]\n");
    Save();
    EXPECT_EQ(ReadTestFile(app.cnfFilename), "[a]");

    // Cancel leaves the file as it was.
    ASSERT_TRUE(ui.ReplaceText("##cnf", "[b]\n", false));
    // Cancel on the overwrite prompt leaves the file with its last saved text.
    ASSERT_TRUE(ui.Click("Save"));
    ASSERT_TRUE(ui.Click("Cancel"));
    EXPECT_EQ(ReadTestFile(app.cnfFilename), "[a]");
}

// A CA type shows, loads and saves the CA template; the end-entity template is left byte for byte.
TEST_F(CnfTabsTest, CaTypeSavesTheFileItShows) {
    // CRLF line ends in the end-entity template let the byte-for-byte check show the CA save never
    // rewrites it.
    const std::string leaf = "[v3_req]\r\nkeyUsage = digitalSignature\r\n";
    WriteTestFile(app.cnfFilename, leaf);
    WriteTestFile(app.caCnfFilename, "[ca_sec]\nbasicConstraints = critical,CA:TRUE\n");
    app.isCaType = true;
    Use(DrawCnfEditorTab);
    ASSERT_TRUE(ui.Click("Load"));
    EXPECT_EQ(app.cnfEditorText, "[ca_sec]\nbasicConstraints = critical,CA:TRUE\n");
    EXPECT_EQ(app.cnfSectionNames, std::vector<std::string>{"ca_sec"});
    ASSERT_TRUE(ui.ReplaceText("##cnf", "[ca_sec]\nbasicConstraints = critical,CA:TRUE,pathlen:0\n", false));
    Save(app.caCnfFilename);
    EXPECT_EQ(ReadTestFile(app.caCnfFilename), "[ca_sec]\nbasicConstraints = critical,CA:TRUE,pathlen:0");
    EXPECT_EQ(ReadTestFile(app.cnfFilename), leaf);

    // A CA template not there yet is written without a prompt.
    std::filesystem::remove(app.caCnfFilename);
    Save(app.caCnfFilename);
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
    EXPECT_EQ(ReadTestFile(app.caCnfFilename), "[ca_sec]\nbasicConstraints = critical,CA:TRUE,pathlen:0");
    EXPECT_EQ(ReadTestFile(app.cnfFilename), leaf);

    // "Edit Selected Section" on an empty editor reads the shown file too, so Save writes back what it read.
    app.cnfEditorText.clear();
    app.selectedSection = "ca_sec";
    ASSERT_TRUE(ui.Click("Edit Selected Section"));
    EXPECT_EQ(app.cnfEditorText, "[ca_sec]\nbasicConstraints = critical,CA:TRUE,pathlen:0");
    // The table value comes from the file saved above, which shows the editor reread
    // caCnfFilename.
    EXPECT_EQ(app.cnfSectionTable.at("basicConstraints"), "critical,CA:TRUE,pathlen:0");

    // Browse opens the .cnf chooser; it is closed again so the singleton carries nothing into the
    // next test.
    ASSERT_TRUE(ui.Click("Browse..."));
    EXPECT_TRUE(FileChooser::Instance().IsOpened(kCnfFileDlgKey));
    FileChooser::Instance().Close();
}

// A section applied unchanged keeps its keys' order, so "$dir" still finds dir; a Save of a text that does
// not load, from either tab, says so in the status line.
TEST_F(CnfTabsTest, SaveSaysWhenTheTextDoesNotLoad) {
    // The comment after the header and the "$dir" reference are what an unchanged apply must keep.
    const std::string text = "[ca] # note\ndir = ./demoCA\ncerts = $dir/certs\n[b]\nk = v\n";
    EditSection(text, "ca");
    ASSERT_TRUE(ui.Click("Apply Changes to editor"));
    // Apply puts a blank line between the rewritten section and the next one, and keeps dir ahead
    // of certs.
    EXPECT_EQ(app.cnfEditorText, "[ca] # note\ndir = ./demoCA\ncerts = $dir/certs\n\n[b]\nk = v\n");
    Save();

    ASSERT_TRUE(ui.Click("Apply Changes to fields"));
    ASSERT_TRUE(ui.Click("cnfTable/dir/Remove"));
    ASSERT_TRUE(ui.Click("Apply Changes to editor"));
    ASSERT_TRUE(ui.Click("Save"));
    ASSERT_TRUE(ui.Click("Overwrite"));
    const std::string warning = " Saved. Warning: this configuration text does not load: variable has no value (line 2)";
    EXPECT_EQ(app.statusText, app.cnfFilename + warning);
    EXPECT_EQ(app.statusLevel, kStatusWarning);
    EXPECT_EQ(ReadTestFile(app.cnfFilename), "[ca] # note\ncerts = $dir/certs\n\n[b]\nk = v");

    // The builder tab's Save follows the same rule for its own text; the file now exists, so it
    // goes through the overwrite prompt.
    app.builderSections = {"s"};
    app.builderSectionData["s"] = {};
    app.selectedBuilderSection = 0;
    app.builderCnfText = "[s]\na = $nosuch\n";
    Use(DrawSectionBuilderTab);
    ASSERT_TRUE(ui.Click("Save"));
    ASSERT_TRUE(ui.Click("Overwrite"));
    EXPECT_EQ(app.statusText, app.cnfFilename + warning);
    EXPECT_EQ(ReadTestFile(app.cnfFilename), "[s]\na = $nosuch");
}

TEST_F(CnfTabsTest, RowsAreEditedApartAndKeepLongValues) {
    EditSection("[s]\nalpha = 1\nbeta = 2\ngamma = 3\n", "s");
    // Typing appends to the clicked cell's value and leaves the other rows alone; 600 characters
    // check that a long value is not cut.
    ASSERT_TRUE(ui.Click("cnfTable/beta/val"));
    const std::string longValue(600, 'v');
    ui.TypeText(longValue);
    EXPECT_EQ(app.cnfSectionTable["alpha"], "1");
    EXPECT_EQ(app.cnfSectionTable["beta"], "2" + longValue);
    EXPECT_EQ(app.cnfSectionTable["gamma"], "3");

    // Remove on the first row leaves the other two; the text changes only with Apply.
    ASSERT_TRUE(ui.Click("cnfTable/alpha/Remove"));
    EXPECT_EQ(app.cnfSectionTable.size(), 2u);
    EXPECT_EQ(app.cnfSectionTable.count("alpha"), 0u);
    // Until Apply, the editor text still holds alpha.
    EXPECT_NE(app.cnfEditorText.find("alpha = 1"), std::string::npos);
    ASSERT_TRUE(ui.Click("Apply Changes to editor"));
    // Apply also closes the section editor.
    EXPECT_FALSE(app.sectionEditorOpen);
    EXPECT_EQ(app.cnfEditorText, "[s]\nbeta = 2" + longValue + "\ngamma = 3\n");
}

TEST_F(CnfTabsTest, AddFieldNeedsAKey) {
    EditSection("[s]\nalpha = 1\n", "s");
    // With no key, Add Field adds nothing and keeps the value typed so far. Once a key is given,
    // it overwrites the existing alpha and empties both inputs.
    CopyBounded(app.cnfNewValue, "kept");
    ASSERT_TRUE(ui.Click("Add Field"));
    EXPECT_EQ(app.cnfSectionTable.size(), 1u);
    EXPECT_STREQ(app.cnfNewValue, "kept");
    CopyBounded(app.cnfNewKey, "alpha");
    ASSERT_TRUE(ui.Click("Add Field"));
    EXPECT_EQ(app.cnfSectionTable["alpha"], "kept");
    EXPECT_STREQ(app.cnfNewKey, "");
    EXPECT_STREQ(app.cnfNewValue, "");
}

TEST_F(CnfTabsTest, PlaceholderIsNotEdited) {
    EditSection("[s]\nk = v\n", "s");
    // A file with no sections leaves the placeholder selected, and both buttons must refuse it
    // with a warning rather than open a section by that name.
    WriteTestFile(app.cnfFilename, "# no sections here\n");
    ASSERT_TRUE(ui.Click("Load"));
    EXPECT_EQ(app.selectedSection, kNoSectionsFound);
    for (const char* button : {"Edit Selected Section", "Apply Changes to fields"}) {
        SCOPED_TRACE(button);
        app.statusText.clear();
        ASSERT_TRUE(ui.Click(button));
        EXPECT_FALSE(app.sectionEditorOpen);
        EXPECT_EQ(app.cnfEditorText, "# no sections here\n");
        EXPECT_EQ(app.statusText, "Select a section first.");
        EXPECT_EQ(app.statusLevel, kStatusWarning);
    }
}

TEST_F(CnfTabsTest, RowTooltipsComeFromTheExtensionHelpWhileOn) {
    EditSection("[s]\nkeyUsage = digitalSignature\nnsComment = hello\n", "s");
    // keyUsage has help and nsComment has none, which the ASSERT makes sure of, so the cases cover
    // both.
    const std::string& help = extensionHelp.at("keyUsage");
    ASSERT_EQ(extensionHelp.count("nsComment"), 0u);
    struct Case {
        bool on;
        std::string cell;
        std::string tip;  // "" for none
    };
    // The key cell shows the help alone and the value cell prefixes "Value for <key>:"; with
    // tooltips off, neither cell shows one.
    const Case cases[] = {
        {true, "cnfTable/keyUsage", help}, {true, "cnfTable/keyUsage/val", "Value for keyUsage:\n" + help},
        {true, "cnfTable/nsComment", ""},  {true, "cnfTable/nsComment/val", ""},
        {false, "cnfTable/keyUsage", ""},  {false, "cnfTable/keyUsage/val", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell + (c.on ? " on" : " off"));
        app.showTooltips = c.on;
        // The tooltip's text is told apart by its drawn width, to within one pixel.
        ui.MoveMouse(ui.WidgetCenter(c.cell));
        ui.Frames(2);
        ASSERT_EQ(TooltipShown(), !c.tip.empty());
        if (!c.tip.empty()) {
            EXPECT_NEAR(TooltipWidth(), ImGui::CalcTextSize(c.tip.c_str()).x, 1.0f);
        }
        // Parking the mouse in an empty corner clears the tooltip before the next case.
        ui.MoveMouse(ImVec2(1400, 960));
        ui.Frames(2);
    }
}

TEST_F(CnfTabsTest, BuilderKeyHelpIsPerSection) {
    // "default_md" is in two templates with different help; a custom section has none.
    app.builderSections = {"default", "CA_default", "mine"};
    app.builderSectionData["default"] = {{"default_md", "sha256"}};
    app.builderSectionData["CA_default"] = {{"default_md", "sha256"}};
    app.builderSectionData["mine"] = {{"default_md", "sha256"}};
    struct Case {
        int section;
        std::string tip;
    };
    const Case cases[] = {
        {0, "Which hash method to use when signing (e.g. sha256 is a common choice)."},
        {1, "Which hash method your authority uses for signing lists."},
        {2, ""},
    };
    Use(DrawSectionBuilderTab);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A frame after changing the selection redraws the table for that section before the mouse
        // hovers.
        app.selectedBuilderSection = c.section;
        ui.Frames(2);
        ui.MoveMouse(ui.WidgetCenter("secTable/default_md/val"));
        ui.Frames(2);
        ASSERT_EQ(TooltipShown(), !c.tip.empty());
        if (!c.tip.empty()) {
            EXPECT_NEAR(TooltipWidth(), ImGui::CalcTextSize(c.tip.c_str()).x, 1.0f);
        }
        ui.MoveMouse(ImVec2(1400, 960));
        ui.Frames(2);
    }
}

TEST_F(CnfTabsTest, TemplateItemsShowTheirHelp) {
    Use(DrawSectionBuilderTab);
    const SectionTemplate& tpl = sectionTemplates.at(1);  // within the list's first screen
    ASSERT_TRUE(ui.Click("##tplCombo"));
    ui.MoveMouse(ui.WidgetCenter("tplCombo/" + tpl.name));
    ui.Frames(2);
    ASSERT_TRUE(TooltipShown());
    // The combo item's tooltip is the config help for the template's name.
    EXPECT_NEAR(TooltipWidth(), ImGui::CalcTextSize(configHelp.at(tpl.name).c_str()).x, 1.0f);
    ASSERT_TRUE(ui.Click("tplCombo/" + tpl.name));
    EXPECT_EQ(app.selectedTemplateIndex, 1);
    ASSERT_TRUE(ui.Click("Add"));
    EXPECT_EQ(app.builderSections, std::vector<std::string>{tpl.name});
    EXPECT_EQ(app.builderSectionData[tpl.name].size(), tpl.entries.size());
}

TEST_F(CnfTabsTest, BuilderAddsTemplatesAndCustomSections) {
    Use(DrawSectionBuilderTab);
    ASSERT_EQ(app.templateNames.size(), sectionTemplates.size());
    EXPECT_TRUE(ui.HasWidget("##tplCombo"));
    EXPECT_FALSE(ui.HasWidget("##cnf"));  // "Select a section above to edit."

    app.selectedTemplateIndex = 0;
    const SectionTemplate& tpl = sectionTemplates[0];
    ASSERT_TRUE(ui.Click("Add"));
    // A second Add of the same template is ignored, leaving one section.
    ASSERT_TRUE(ui.Click("Add"));
    EXPECT_EQ(app.builderSections, std::vector<std::string>{tpl.name});
    EXPECT_EQ(app.builderSectionData[tpl.name].size(), tpl.entries.size());

    // A custom section with the template's name changes nothing; the field is emptied either way.
    app.builderSectionData[tpl.name]["edited"] = "yes";
    CopyBounded(app.builderCustomSection, tpl.name);
    ASSERT_TRUE(ui.Click("Add Custom"));
    EXPECT_EQ(app.builderSections.size(), 1u);
    // "edited" surviving shows that the existing section data was not replaced.
    EXPECT_EQ(app.builderSectionData[tpl.name]["edited"], "yes");
    EXPECT_STREQ(app.builderCustomSection, "");

    CopyBounded(app.builderCustomSection, "mine");
    ASSERT_TRUE(ui.Click("Add Custom"));
    EXPECT_EQ(app.builderSections, (std::vector<std::string>{tpl.name, "mine"}));
    ASSERT_TRUE(ui.Click("builderSection/mine"));
    EXPECT_EQ(app.selectedBuilderSection, 1);
    // The text box appears only once a section is selected.
    EXPECT_TRUE(ui.HasWidget("##cnf"));
    EXPECT_TRUE(app.builderSectionData["mine"].empty());
}

TEST_F(CnfTabsTest, BuilderRowsAreEditedApartAndTheTextKeepsAPaste) {
    app.builderSections = {"mine"};
    app.builderSectionData["mine"] = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    app.selectedBuilderSection = 0;
    Use(DrawSectionBuilderTab);
    ASSERT_TRUE(ui.Click("secTable/b/val"));
    ui.TypeText(std::string(600, 'x'));
    EXPECT_EQ(app.builderSectionData["mine"]["a"], "1");
    EXPECT_EQ(app.builderSectionData["mine"]["b"], "2" + std::string(600, 'x'));
    EXPECT_EQ(app.builderSectionData["mine"]["c"], "3");
    // "X" removes row a, leaving b and c.
    ASSERT_TRUE(ui.Click("secTable/a/X"));
    EXPECT_EQ(app.builderSectionData["mine"].size(), 2u);

    const std::string paste = LongPaste();
    ASSERT_TRUE(ui.ReplaceText("##cnf", paste, false));
    EXPECT_EQ(app.builderCnfText, paste);
    ASSERT_TRUE(ui.ReplaceText("##cnf", "[z]\n", false));
    Save();
    EXPECT_EQ(ReadTestFile(app.cnfFilename), "[z]");
}

TEST_F(CnfTabsTest, BuilderLeavesTheEditorTableAlone) {
    EditSection("[s]\nalpha = 1\n", "s");
    // A copy of the editor's table, compared after the builder applies its own section.
    const auto editorTable = app.cnfSectionTable;
    app.builderSections = {"mine"};
    app.builderSectionData["mine"] = {{"other", "x"}};
    app.selectedBuilderSection = 0;
    Use(DrawSectionBuilderTab);
    ASSERT_TRUE(ui.Click("Apply to .cnf"));
    EXPECT_EQ(app.builderCnfText, "[mine]\nother = x\n");
    EXPECT_EQ(app.cnfSectionTable, editorTable);
    Use(DrawCnfEditorTab);
    // The editor's Apply still writes only its own section, unaffected by the builder.
    ASSERT_TRUE(ui.Click("Apply Changes to editor"));
    EXPECT_EQ(app.cnfEditorText, "[s]\nalpha = 1\n");
}

TEST_F(CnfTabsTest, BuilderWarnsWhenItsTextDoesNotLoad) {
    app.builderSections = {"s"};
    app.builderSectionData["s"] = {};
    app.selectedBuilderSection = 0;
    Use(DrawSectionBuilderTab);
    CopyBounded(app.builderNewKey, "a");
    CopyBounded(app.builderNewValue, "$nosuch");
    ASSERT_TRUE(ui.Click("Add Field"));
    // A sentinel status shows that an Apply whose text loads cleanly leaves the status line as it
    // was.
    app.statusText = "before";
    ASSERT_TRUE(ui.Click("Apply to .cnf"));
    EXPECT_EQ(app.builderCnfText, "[s]\na = $nosuch\n");
    EXPECT_EQ(app.statusText, "Warning: this configuration text does not load: variable has no value (line 2)");
    EXPECT_EQ(app.statusLevel, kStatusWarning);

    app.builderSectionData["s"]["a"] = "fine";
    app.statusText = "before";
    ASSERT_TRUE(ui.Click("Apply to .cnf"));
    EXPECT_EQ(app.builderCnfText, "[s]\na = fine\n");
    EXPECT_EQ(app.statusText, "before");
}

}  // namespace
