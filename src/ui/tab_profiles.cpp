// Profiles tab: the profile list and its file operations, then the interface settings and the appearance
// table. Every control changes the state at once; only "Save Profile" writes it to disk.
#include <imgui.h>

#include <string>

#include "settings/app_state.h"
#include "settings/appearance_limits.h"
#include "settings/kinds.h"
#include "settings/profile_files.h"
#include "settings/status.h"
#include "ui/appearance.h"
#include "ui/confirm.h"
#include "ui/fonts.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/named_colors.h"
#include "ui/tabs.h"
#include "ui/themes.h"
#include "ui/widgets.h"
#include "util/text_copy.h"

namespace {

HelpRef SettingsHelp(const char* key) { return Help(settingsHelp, key); }

// A button in a named colour: normal, hovered and active from the same name at three brightnesses.
bool ColouredButton(const char* label, const char* colour, float normal, float hovered, float active,
                    const char* helpKey) {
    // The three colours pushed here are removed together by PopStyleColor(3) below, so that count
    // must match the number of pushes or the style stack goes out of balance. For example, "Load
    // Profile" passes 0.7, 1.0 and 0.85, so it uses one factor at rest, a higher one on hover and
    // a middle one while held.
    ImGui::PushStyleColor(ImGuiCol_Button, GetNamedColor(colour, normal));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, GetNamedColor(colour, hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, GetNamedColor(colour, active));
    const bool clicked = LabeledButton(label, ImVec2(0, 0), SettingsHelp(helpKey));
    ImGui::PopStyleColor(3);
    return clicked;
}

// The caller must pass an index inside profileNames. The path is derived from the chosen name
// through ProfileFileForName before the load runs.
void ChooseProfile(int index) {
    app.selectedProfileIndex = index;
    CopyBounded(app.profilePath, ProfileFileForName(app.profileNames[index]));
    // The picked path is copied into a std::string because LoadProfileIntoUi can overwrite
    // app.profilePath, and the copy is what gets written back afterwards.
    const std::string picked = app.profilePath;
    LoadProfileIntoUi(picked);
    // The load sets the path stored in the file (a copy made by "Save Profile As" names the first file); Save
    // and Delete act on the one picked.
    CopyBounded(app.profilePath, picked);
}

void DrawProfileList() {
    // An empty list is refilled before anything indexes into it.
    if (app.profileNames.empty()) ListProfiles();
    // An index outside the list is reset to 0 so that the preview lookup stays in bounds. For
    // example, it may be -1, or 5 after the list shrank to 3 entries.
    if (app.selectedProfileIndex < 0 || app.selectedProfileIndex >= static_cast<int>(app.profileNames.size()))
        app.selectedProfileIndex = 0;
    const std::string preview = ProfilePreviewLabel(app.profileNames[app.selectedProfileIndex]);
    const bool open = ImGui::BeginCombo("Available Profiles", preview.c_str());
    AfterWidget("Available Profiles", SettingsHelp("profileList"));
    // AfterWidget has already run whether or not the combo opened, so its help stays attached to
    // the combo itself. EndCombo may only be called when BeginCombo returned true.
    if (!open) return;
    // A value of -1 means no row was clicked this frame.
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(app.profileNames.size()); ++i) {
        // Every row shares the label "##profileItem", so PushID(i) is what keeps their ImGui IDs
        // apart.
        ImGui::PushID(i);
        // The label comes from the file, so it is drawn as text, never read as a label with "##" in it.
        if (ImGui::Selectable("##profileItem", i == app.selectedProfileIndex)) chosen = i;
        AfterWidget(("profileItem/" + app.profileNames[i]).c_str());
        // This puts the profile text on the same line as the label-less selectable, with no offset
        // and no spacing.
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::TextUnformatted(ProfileItemLabel(app.profileNames[i]).c_str());
        ImGui::PopID();
    }
    ImGui::EndCombo();
    // After the loop: the load rewrites the list the loop walks.
    if (chosen >= 0) RunGuarded([chosen] { ChooseProfile(chosen); });
}

void DrawProfileControls() {
    LabeledInputText("Profile Path", app.profilePath, SettingsHelp("profilePath"));
    LabeledInputText("Profile Description", app.description, SettingsHelp("profileDescription"));
    if (LabeledButton("Save Profile", ImVec2(0, 0), SettingsHelp("saveProfile")))
        RunGuarded([] {
            SaveProfileFromUi(app.profilePath);
            ListProfiles();
        });
    ImGui::SameLine();
    if (ColouredButton("Load Profile", "Green", 0.7f, 1.0f, 0.85f, "loadProfile"))
        RunGuarded([] {
            // Unlike ChooseProfile, nothing here writes app.profilePath back after the load.
            LoadProfileIntoUi(app.profilePath);
            ListProfiles();
        });
    ImGui::SameLine();
    if (LabeledButton("Export Profile Bundle (.zip)", ImVec2(0, 0), SettingsHelp("exportZip")))
        RunGuarded([] { ExportProfileBundle(app.profilePath); });
    ImGui::SameLine();
    if (ColouredButton("Delete Profile", "Red", 0.66f, 1.0f, 0.85f, "deleteProfile"))
        RunGuarded([] {
            // DeleteProfile takes no argument and runs only if the user confirms. The path in the
            // message is the one current when the button was pressed.
            RequestConfirmation(std::string("Are you sure you want to delete this profile?\n") + app.profilePath,
                                "Delete", "Cancel", [] { DeleteProfile(); });
        });
    LabeledInputText("Save As", app.saveAsName, SettingsHelp("saveAsName"));
    if (LabeledButton("Save Profile As", ImVec2(0, 0), SettingsHelp("saveProfileAs")))
        RunGuarded([] {
            // The Save As text is passed as the path argument, not app.profilePath. The list is
            // then refreshed so that the new file shows up.
            SaveProfileFromUi(app.saveAsName);
            ListProfiles();
        });
    ImGui::TextWrapped("%s", "Current profile auto-loads on startup.");
}

void DrawSettings() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted("Settings");
    LabeledCheckbox("Enable Tooltips", &app.showTooltips, SettingsHelp("showTooltips"));
    ImGui::SameLine();
    // The status text is reset to the window title whenever this checkbox reports a change, in
    // either direction.
    if (LabeledCheckbox("Show Status Bar", &app.showStatusBar, SettingsHelp("showStatusBar")))
        SetStatus(windowTitle, kStatusInfo);
    ImGui::SameLine();
    LabeledCheckbox("Show System Info", &app.showSystemInfo, SettingsHelp("showSystemInfo"));
    ImGui::SameLine();
    // Takes effect at the next start, when the CA directory is prepared.
    LabeledCheckbox("Use PKI (demoCA)", &app.usePKI, SettingsHelp("usePKI"));
    LabeledCheckbox("Remember PFX password (encrypted)", &app.rememberPfxPassword, SettingsHelp("rememberPfxPassword"));
    ImGui::SameLine();
    LabeledCheckbox("Remember PKCS#8 password (encrypted)", &app.rememberPkcs8Password,
                    SettingsHelp("rememberPkcs8Password"));
    LabeledCheckbox("Remember CA key password (encrypted)", &app.rememberCaPassword,
                    SettingsHelp("rememberCaPassword"));
    // Changing the glyph set only marks the fonts dirty. Nothing in this tab rebuilds them.
    if (LabeledCheckbox("Load CJK glyphs (Chinese/Japanese/Korean)", &app.loadCjkGlyphs, SettingsHelp("loadCjkGlyphs")))
        app.fontsDirty = true;
}

// First column of a row: its label with the row's help.
void RowLabel(const char* label, const char* helpKey) {
    ImGui::TextUnformatted(label);
    AfterWidget(label, SettingsHelp(helpKey));
    // This moves to the control column, so each caller must draw its control and then call
    // NextColumn again to start the next row.
    ImGui::NextColumn();
}

void DrawThemeList() {
    // An invalid stored index falls back to the dark theme before themeNames is indexed.
    if (!IsValidTheme(app.themeIndex)) app.themeIndex = kThemeDark;
    const bool open = ImGui::BeginCombo("##Theme", themeNames[app.themeIndex]);
    AfterWidget("##Theme", SettingsHelp("themeIndex"));
    if (!open) return;
    for (int i = 0; i < kThemeCount; ++i) {
        ImGui::PushID(i);
        const bool selected = i == app.themeIndex;
        // Picking the current theme again re-applies it.
        if (ImGui::Selectable(themeNames[i], selected)) {
            app.themeIndex = i;
            ApplyTheme(i);
        }
        // Default focus goes to the current theme, so keyboard navigation starts there when the
        // list opens.
        if (selected) ImGui::SetItemDefaultFocus();
        // Each theme's name also serves as its help key.
        AfterWidget(themeNames[i], SettingsHelp(themeNames[i]));
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// This runs as the confirmation callback. It sets only the style fields listed here; any other
// style values keep their current settings.
void RestoreDefaultAppearance() {
    app.themeIndex = kThemeDark;
    ApplyTheme(kThemeDark);
    app.fontScale = 1.2f;
    // The font scale is written both to the app state and to the live IO, so the slider and the
    // screen agree at once.
    ImGui::GetIO().FontGlobalScale = 1.2f;
    // Neither fontSizePending nor fontsDirty is set here.
    app.fontSize = 17.0f;  // applied at the next font rebuild
    ImGuiStyle& style = ImGui::GetStyle();
    style.Alpha = 1.0f;
    style.WindowPadding = ImVec2(8, 8);
    style.FrameRounding = 6;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(8, 4);
}

void DrawAppearance() {
    ImGui::Separator();
    ImGui::TextUnformatted("Interface Appearance & Behavior");
    // The table has two columns with no border, and the label column is 270 wide. Each row is
    // RowLabel, then a control, then NextColumn, so the cursor returns to the label column.
    ImGui::Columns(2, "SettingsCols", false);
    ImGui::SetColumnWidth(0, 270);
    ImGuiStyle& style = ImGui::GetStyle();

    RowLabel("UI Theme", "themeIndex");
    DrawThemeList();
    ImGui::NextColumn();

    RowLabel("Font Scale", "fontScale");
    if (LabeledSliderFloat("##fontScale", &app.fontScale, kMinFontScale, kMaxFontScale, "%.1fx",
                           SettingsHelp("fontScale")))
        ImGui::GetIO().FontGlobalScale = app.fontScale;
    ImGui::NextColumn();

    RowLabel("Font Size", "fontSize");
    if (LabeledSliderFloat("##fontSize", &app.fontSize, kMinFontSize, kMaxFontSize, "%.0f", SettingsHelp("fontSize")))
        app.fontSizePending = true;
    // The Apply button appears only while a size change is pending. For example, dragging from 17
    // to 20 sets pending; clicking Apply then sets fontsDirty and clears pending, which hides the
    // button again.
    if (app.fontSizePending && LabeledButton("Apply New Font Size", ImVec2(0, 0), SettingsHelp("fontSize"))) {
        app.fontsDirty = true;
        app.fontSizePending = false;
    }
    ImGui::NextColumn();

    RowLabel("Rounding", "rounding");
    // This slider, and those below it, write straight into ImGuiStyle, so the change shows on the
    // next frame.
    LabeledSliderFloat("##Rounding", &style.FrameRounding, kMinRounding, kMaxRounding, "%.1f",
                       SettingsHelp("rounding"));
    ImGui::NextColumn();

    RowLabel("Transparency", "alpha");
    LabeledSliderFloat("##Alpha", &style.Alpha, kMinAlpha, kMaxAlpha, "%.2f", SettingsHelp("alpha"));
    ImGui::NextColumn();

    RowLabel("Window Padding", "padding");
    // Passing &WindowPadding.x lets the two-value slider edit x and y together, because ImVec2
    // stores y right after x.
    LabeledSliderFloat2("##WindowPadding", &style.WindowPadding.x, kMinSpacing, kMaxSpacing, "%.0f",
                        SettingsHelp("padding"));
    ImGui::NextColumn();

    RowLabel("Item Spacing", "spacing");
    LabeledSliderFloat2("##ItemSpacing", &style.ItemSpacing.x, kMinSpacing, kMaxSpacing, "%.0f",
                        SettingsHelp("spacing"));
    ImGui::NextColumn();

    RowLabel("Border Size", "border");
    LabeledSliderFloat("##Border", &style.FrameBorderSize, kMinBorder, kMaxBorder, "%.1f", SettingsHelp("border"));
    ImGui::NextColumn();

    RowLabel("Docking Layout", "saveLayout");
    if (LabeledButton("Save Layout", ImVec2(0, 0), SettingsHelp("saveLayout")))
        RunGuarded([] { ImGui::SaveIniSettingsToDisk("imgui_layout.ini"); });
    ImGui::SameLine();
    if (LabeledButton("Reset Layout", ImVec2(0, 0), SettingsHelp("resetLayout")))
        RunGuarded([] { ImGui::LoadIniSettingsFromDisk("default_layout.ini"); });
    ImGui::NextColumn();

    // Under the rows, in the control column.
    ImGui::NextColumn();
    ImGui::Separator();
    if (LabeledButton("Restore Default Appearance", ImVec2(0, 0), SettingsHelp("Restore Default Appearance")))
        RunGuarded([] {
            RequestConfirmation("This will reset all appearance settings to default.\nThis action cannot be undone.",
                                "Reset", "Cancel", RestoreDefaultAppearance);
        });
    // This returns to a single column, so the closing separator spans the full width.
    ImGui::Columns(1);
    ImGui::Separator();
}

}  // namespace

void DrawProfilesTab() {
    // The sections are drawn top to bottom in this order, and all of them share the app state.
    DrawProfileList();
    DrawProfileControls();
    DrawSettings();
    DrawAppearance();
}
