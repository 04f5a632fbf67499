// "Section Builder" tab: sections composed from the built-in templates or from scratch, rendered into a
// configuration text of their own and saved.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "cnf/cnf_text_check.h"
#include "cnf/section_table.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "ui/confirm.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/section_templates.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/files.h"

namespace {

// [SECTION] adding sections

bool IsAdded(const std::string& name) {
    // This is a linear search by name. builderSections keeps the display order, and
    // builderSectionData holds each section's contents under the same name.
    return std::find(app.builderSections.begin(), app.builderSections.end(), name) != app.builderSections.end();
}

bool ValidTemplateIndex() {
    // The index is checked against both vectors, because the combo shows templateNames while
    // AddTemplate reads sectionTemplates.
    return app.selectedTemplateIndex >= 0 && app.selectedTemplateIndex < static_cast<int>(sectionTemplates.size()) &&
           app.selectedTemplateIndex < static_cast<int>(app.templateNames.size());
}

void AddTemplate() {
    if (!ValidTemplateIndex()) return;
    const SectionTemplate& tpl = sectionTemplates[static_cast<std::size_t>(app.selectedTemplateIndex)];
    // A template that is already added is ignored, so pressing Add twice does not wipe the user's
    // edits.
    if (IsAdded(tpl.name)) return;
    app.builderSections.push_back(tpl.name);
    SectionTable& table = app.builderSectionData[tpl.name];
    // Any table already stored under this name is emptied before the template's entries are copied
    // in.
    table.clear();
    for (const auto& [key, value] : tpl.entries) table[key] = value;
}

void AddCustom() {
    // The name is copied out before the input buffer is cleared below.
    const std::string name = app.builderCustomSection;
    if (name.empty()) return;
    // A name that already exists keeps its current table; the input is still cleared.
    if (!IsAdded(name)) {
        app.builderSections.push_back(name);
        app.builderSectionData[name] = {};
    }
    // Writing '\0' to the first character empties the input buffer.
    app.builderCustomSection[0] = '\0';
}

void DrawTemplateChoice() {
    ImGui::TextUnformatted("Available Templates:");
    ImGui::SameLine();
    const char* preview =
        ValidTemplateIndex() ? app.templateNames[static_cast<std::size_t>(app.selectedTemplateIndex)].c_str() : "";
    if (ImGui::BeginCombo("##tplCombo", preview)) {
        for (std::size_t i = 0; i < app.templateNames.size(); ++i) {
            const std::string& name = app.templateNames[i];
            const bool selected = static_cast<int>(i) == app.selectedTemplateIndex;
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(name.c_str(), selected)) app.selectedTemplateIndex = static_cast<int>(i);
            // Each template's name is its help key in configHelp.
            AfterWidget(("tplCombo/" + name).c_str(), Help(configHelp, name.c_str()));
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // This is called after the combo closes, so the help attaches to the combo itself rather than
    // to a row.
    AfterWidget("##tplCombo", Help(configHelp, "tplCombo"));
    ImGui::SameLine();
    if (LabeledButton("Add", ImVec2(0, 0), Help(configHelp, "addTemplate"))) RunGuarded(AddTemplate);

    LabeledInputText("New Custom Section", app.builderCustomSection);
    ImGui::SameLine();
    if (LabeledButton("Add Custom", ImVec2(0, 0), Help(configHelp, "addCustom"))) RunGuarded(AddCustom);
}

void DrawAddedSections() {
    ImGui::Separator();
    ImGui::TextUnformatted("Added Sections:");
    for (std::size_t i = 0; i < app.builderSections.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string label = "builderSection/" + app.builderSections[i];
        // selectedBuilderSection stores a position in builderSections, not a name.
        if (SelectableText(label.c_str(), app.builderSections[i], static_cast<int>(i) == app.selectedBuilderSection))
            app.selectedBuilderSection = static_cast<int>(i);
        ImGui::PopID();
    }
}

// [SECTION] the selected section

void DrawSectionRows(const std::string& name, SectionTable& table) {
    const auto helpIt = sectionKeyHelp.find(name);
    // A section with no entry in sectionKeyHelp gets a null map, so its value fields receive an
    // empty HelpRef.
    const HelpTextMap* help = helpIt == sectionKeyHelp.end() ? nullptr : &helpIt->second;
    // Removal waits until after the loop, because erasing the current entry would invalidate the
    // iterator the range-for is using. At most one key is removed per frame.
    std::string removeKey;
    bool removing = false;
    for (auto& [key, value] : table) {
        // Keying the ID on the entry's key keeps each row's "X" and "##val" widgets distinct.
        ImGui::PushID(key.c_str());
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(key.c_str(), key.c_str() + key.size());
        ImGui::TableSetColumnIndex(1);
        if (ImGui::SmallButton("X")) {
            removeKey = key;
            removing = true;
        }
        AfterWidget(("secTable/" + key + "/X").c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::SetNextItemWidth(-FLT_MIN);
        LabeledInputText("##val", value);
        AfterWidget(("secTable/" + key + "/val").c_str(), help ? Help(*help, key.c_str()) : HelpRef{});
        ImGui::PopID();
    }
    if (removing) table.erase(removeKey);
}

void ApplyPressed(const std::string& name) {
    // The builder renders its own section; the .cnf Editor's table stays as the user left it.
    ApplySectionToCnfText(app.builderCnfText, name, app.builderSectionData[name]);
    // An empty string means the text loads. Any other result becomes a warning, but the applied
    // text is kept as it is.
    const std::string error = CnfTextLoadError(app.builderCnfText);
    if (!error.empty()) SetStatus("Warning: this configuration text does not load: " + error, kStatusWarning);
}

void SavePressed() {
    // The path is copied so that the lambda captures it by value. The confirmed write goes to this
    // path even if the field is edited before confirming, while app.builderCnfText is read at the
    // moment of confirmation.
    const std::string path = app.cnfFilename;
    if (FileExists(path)) {
        RequestConfirmation("File '" + path + "' already exists.\nOverwrite?", "Overwrite", "Cancel",
                            [path] { WriteTextFile(app.builderCnfText, path.c_str()); });
        return;
    }
    // If no file exists yet, it is written at once without asking.
    WriteTextFile(app.builderCnfText, path.c_str());
}

void DrawSelectedSection(const std::string& name) {
    ImGui::Text("Editing [%s]", name.c_str());
    ImGui::Separator();
    SectionTable& table = app.builderSectionData[name];
    // EndTable is called only when the table began.
    if (BeginKeyValueTable("##secTable", "Key", "Remove", "Value")) {
        DrawSectionRows(name, table);
        ImGui::EndTable();
    }

    ImGui::Separator();
    // The box takes 40% of the height still available at this point. AllowTabInput makes Tab
    // insert a tab character instead of moving focus.
    LabeledInputTextMultiline("##cnf", app.builderCnfText, ImVec2(-FLT_MIN, ImGui::GetContentRegionAvail().y * 0.4f),
                              {}, ImGuiInputTextFlags_AllowTabInput);
    LabeledInputText("New Key", app.builderNewKey, Help(configHelp, "nk"));
    LabeledInputText("New Value", app.builderNewValue, Help(configHelp, "nv"));
    ImGui::SameLine();
    // The button is drawn every frame; an empty key turns the press into a no-op.
    if (LabeledButton("Add Field", ImVec2(0, 0), Help(configHelp, "addField")) && app.builderNewKey[0] != '\0') {
        RunGuarded([name] {
            // Assigning through [] means an existing key gets the new value instead of a second
            // row.
            app.builderSectionData[name][app.builderNewKey] = app.builderNewValue;
            app.builderNewKey[0] = '\0';
            app.builderNewValue[0] = '\0';
        });
    }

    ImGui::Separator();
    LabeledInputText("Extension File", app.cnfFilename);
    if (LabeledButton("Apply to .cnf", ImVec2(0, 0), Help(configHelp, "applyCnf")))
        RunGuarded([name] { ApplyPressed(name); });
    ImGui::SameLine();
    if (LabeledButton("Save", ImVec2(0, 0), Help(configHelp, "saveCnf"))) RunGuarded(SavePressed);
}

}  // namespace

void DrawSectionBuilderTab() {
    // The template names are filled once from sectionTemplates, the first time the tab is drawn
    // with the list empty.
    if (app.templateNames.empty())
        for (const SectionTemplate& tpl : sectionTemplates) app.templateNames.push_back(tpl.name);

    DrawTemplateChoice();
    DrawAddedSections();
    ImGui::Separator();
    const int selected = app.selectedBuilderSection;
    // Any index outside the list, such as after its section was removed, shows the prompt instead
    // of the editor.
    if (selected < 0 || selected >= static_cast<int>(app.builderSections.size())) {
        ImGui::TextUnformatted("Select a section above to edit.");
        return;
    }
    // A copy: the name stays valid whatever the buttons below do to the list.
    const std::string name = app.builderSections[static_cast<std::size_t>(selected)];
    DrawSelectedSection(name);
}
