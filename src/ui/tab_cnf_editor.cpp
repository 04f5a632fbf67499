// ".cnf Editor" tab: the extension template's text, its loading and saving, and one section edited as a
// key/value table that is written back into the text.
#include <imgui.h>

#include <cfloat>
#include <string>

#include "cnf/cnf_load.h"
#include "cnf/section_table.h"
#include "settings/app_state.h"
#include "ui/confirm.h"
#include "ui/file_chooser.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/main_window.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/files.h"

namespace {

// [SECTION] file buttons

const char* ShownCnfFile() { return app.isCaType ? app.caCnfFilename : app.cnfFilename; }

// The table panel opens only when LoadCnfSectionTable reports success; on failure
// sectionEditorOpen keeps its previous value.
void OpenSectionTable() {
    if (LoadCnfSectionTable(app.cnfEditorText, app.selectedSection)) app.sectionEditorOpen = true;
}

// Reads the file the "Extension File" field shows, then lists its sections again. The table panel
// is closed because its rows came from the old text and could be applied into the new one.
void LoadPressed() {
    LoadCnfIntoEditor(ShownCnfFile());
    ListCnfSections(app.cnfEditorText);
    app.sectionEditorOpen = false;
}

// The file the "Extension File" field shows and Load read: for a CA type that is the CA template, and writing
// cnfFilename instead would put the CA's extensions into the end-entity template.
void SavePressed() {
    // Copied out of the buffer so the confirmation callback, which is captured by value, writes
    // the path shown at the press even if the field is edited before the answer.
    const std::string path = ShownCnfFile();
    // An existing file is written only from the callback, so the text is not saved until the
    // dialog is answered. A new file is written at once.
    if (FileExists(path)) {
        RequestConfirmation("File '" + path + "' already exists.\nOverwrite?", "Overwrite", "Cancel",
                            [path] { WriteTextFile(app.cnfEditorText, path.c_str()); });
        return;
    }
    WriteTextFile(app.cnfEditorText, path.c_str());
}

void DrawFileRow() {
    ImGui::BeginGroup();
    LabeledInputText("Extension File", app.isCaType ? app.caCnfFilename : app.cnfFilename, sizeof app.cnfFilename);
    // Opens the chooser with the .cnf filter, starting in the current directory and keyed by
    // kCnfFileDlgKey.
    if (LabeledButton("Browse..."))
        FileChooser::Instance().Open(kCnfFileDlgKey, "Select OpenSSL .cnf", ".cnf", ".", 1, 8, 250);
    ImGui::SameLine();
    if (LabeledButton("Load")) RunGuarded(LoadPressed);
    ImGui::SameLine();
    if (LabeledButton("Save")) RunGuarded(SavePressed);
    ImGui::SameLine();
    // Loads the selected section of the current text into the key/value table and opens it.
    if (LabeledButton("Apply Changes to fields")) RunGuarded(OpenSectionTable);
    ImGui::EndGroup();
}

// [SECTION] section choice

void DrawSectionCombo() {
    // The pick is only recorded inside the loop. The section change and the table load run after
    // EndCombo, so cnfSectionNames is not touched while it is being iterated.
    if (ImGui::BeginCombo("Select Section", app.selectedSection.c_str())) {
        std::string picked;
        bool pickedOne = false;
        for (std::size_t i = 0; i < app.cnfSectionNames.size(); ++i) {
            const std::string& name = app.cnfSectionNames[i];
            // Section names are pushed as row indices, so each item gets its own ID even when two
            // names repeat.
            ImGui::PushID(static_cast<int>(i));
            const std::string label = "Select Section/" + name;
            if (SelectableText(label.c_str(), name, name == app.selectedSection)) {
                picked = name;
                pickedOne = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
        if (pickedOne) {
            RunGuarded([&picked] {
                app.selectedSection = picked;
                OpenSectionTable();
            });
        }
    }
    AfterWidget("Select Section");
    if (LabeledButton("Edit Selected Section")) {
        RunGuarded([] {
            // The shown file, which Save writes back.
            if (app.cnfEditorText.empty()) {
                LoadCnfIntoEditor(ShownCnfFile());
                ListCnfSections(app.cnfEditorText);
            }
            OpenSectionTable();
        });
    }
}

// [SECTION] section table

void DrawTableRows() {
    const HelpTextMap& help = extensionHelp;
    // Removal is deferred until after the loop: erasing from cnfSectionTable inside the range-for
    // would invalidate the element being drawn. At most one key, the last one clicked, is erased
    // per frame.
    std::string removeKey;
    bool removing = false;
    for (auto& [key, value] : app.cnfSectionTable) {
        // Map keys are unique, so the key scopes the repeated "Remove" and "##val" labels of each
        // row.
        ImGui::PushID(key.c_str());
        ImGui::TableNextRow();
        const auto tip = help.find(key);
        const bool hasTip = app.showTooltips && tip != help.end();

        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(key.c_str(), key.c_str() + key.size());
        AfterWidget(("cnfTable/" + key).c_str());
        if (hasTip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip->second.c_str());

        ImGui::TableSetColumnIndex(1);
        if (LabeledButton("Remove")) {
            removeKey = key;
            removing = true;
        }
        AfterWidget(("cnfTable/" + key + "/Remove").c_str());

        ImGui::TableSetColumnIndex(2);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // value is a reference into the map entry, so typing edits the table directly.
        LabeledInputText("##val", value, {}, ImGuiInputTextFlags_AllowTabInput);
        AfterWidget(("cnfTable/" + key + "/val").c_str());
        if (hasTip && ImGui::IsItemHovered()) ImGui::SetTooltip("Value for %s:\n%s", key.c_str(), tip->second.c_str());
        ImGui::PopID();
    }
    if (removing) app.cnfSectionTable.erase(removeKey);
}

void DrawSectionEditor() {
    ImGui::Separator();
    ImGui::Text("Editing section: [%s]", app.selectedSection.c_str());
    // The -170 height leaves room below the table for the New Key/New Value fields and their
    // buttons.
    ImGui::BeginChild("cnfSectionEditor", ImVec2(0, -170), true);
    if (BeginKeyValueTable("##cnfTable", "Field", "Action", "Value")) {
        DrawTableRows();
        ImGui::EndTable();
    }
    ImGui::EndChild();

    LabeledInputText("New Key", app.cnfNewKey);
    LabeledInputText("New Value", app.cnfNewValue);
    // An empty key is ignored. An existing key has its value replaced (operator[]) instead of
    // being added twice. Both fields are cleared afterwards.
    if (LabeledButton("Add Field") && app.cnfNewKey[0] != '\0') {
        RunGuarded([] {
            app.cnfSectionTable[app.cnfNewKey] = app.cnfNewValue;
            app.cnfNewKey[0] = '\0';
            app.cnfNewValue[0] = '\0';
        });
    }
    ImGui::SameLine();
    if (LabeledButton("Apply Changes to editor")) {
        RunGuarded([] {
            // The panel closes only when the section was written into the text; on failure it
            // stays open with the edits kept.
            if (ApplySectionToCnfText(app.cnfEditorText, app.selectedSection)) app.sectionEditorOpen = false;
        });
    }
}

}  // namespace

void DrawCnfEditorTab() {
    DrawFileRow();
    ImGui::Separator();
    // The text box takes 40% of the height left below the file row.
    LabeledInputTextMultiline("##cnf", app.cnfEditorText, ImVec2(-FLT_MIN, ImGui::GetContentRegionAvail().y * 0.4f), {},
                              ImGuiInputTextFlags_AllowTabInput);
    DrawSectionCombo();
    if (app.sectionEditorOpen) DrawSectionEditor();
}
