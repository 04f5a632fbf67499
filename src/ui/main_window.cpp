// The frame: main window, tab bar, the two file dialogs, the confirmation prompt and the status line.
#include "ui/main_window.h"

#include <imgui.h>

#include <cfloat>

#include "cnf/cnf_load.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "ui/confirm.h"
#include "ui/file_chooser.h"
#include "ui/guard.h"
#include "ui/status_bar.h"
#include "ui/tabs.h"
#include "ui/widget_rects.h"
#include "util/text_copy.h"

namespace {

// The label serves as the ImGui tab ID, the recorded rect name and the status text all at once.
// shown is asked again every frame.
struct TabEntry {
    const char* label;
    void (*draw)();
    bool (*shown)();
};

bool Always() { return true; }
// The CRL tab shows only while PKI is both enabled and ready.
bool CrlShown() { return app.usePKI && app.pkiReady; }
bool SystemInfoShown() { return app.showSystemInfo; }

// The order of this array is the order of the tabs in the bar.
const TabEntry kTabs[] = {
    {"Profiles", DrawProfilesTab, Always},
    {"Certificate", DrawCertificateTab, Always},
    {"Command Preview", DrawCommandPreviewTab, Always},
    {"Command Output", DrawCommandOutputTab, Always},
    {".cnf Editor", DrawCnfEditorTab, Always},
    {"Section Builder", DrawSectionBuilderTab, Always},
    {"History", DrawHistoryTab, Always},
    {"Inspect", DrawInspectTab, Always},
    {"CRL", DrawCrlTab, CrlShown},
    {"Verify", DrawVerifyTab, Always},
    {"About", DrawAboutTab, Always},
    {"System Info", DrawSystemInfoTab, SystemInfoShown},
};

void DrawTabs() {
    if (!ImGui::BeginTabBar("MainTabs")) return;
    for (const TabEntry& tab : kTabs) {
        if (!tab.shown()) continue;
        const bool open = ImGui::BeginTabItem(tab.label);
        // The rect is recorded before open is checked, so the header of every visible tab is
        // recorded, not just the selected one.
        RecordWidgetRect(tab.label);
        if (!open) continue;
        // EnterTab runs before the tab draws, so the status line already names the new tab during
        // its first frame.
        EnterTab(tab.label);
        tab.draw();
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

void DisplayFileDialogs() {
    FileChooser& chooser = FileChooser::Instance();
    const ImVec2 minSize(800, 600), maxSize(FLT_MAX, FLT_MAX);
    // Shown here only while the Inspect tab, which handles its choice itself, is not drawn.
    if (chooser.Display(kInspectFileDlgKey, ImGuiWindowFlags_NoCollapse, minSize, maxSize)) chooser.Close();
    if (chooser.Display(kCnfFileDlgKey, ImGuiWindowFlags_NoCollapse, minSize, maxSize)) {
        if (chooser.IsOk()) {
            const std::string path = chooser.GetFilePathName();
            // A fault while applying the chosen file is caught by RunGuarded; the dialog is closed
            // either way.
            RunGuarded([&path] { ApplyChosenCnfFile(path); });
        }
        chooser.Close();
    }
}

}  // namespace

void EnterTab(const char* label) {
    // The status changes only when the stored name differs from label, so staying on one tab
    // doesn't reset it every frame.
    if (app.activeTabName != label) {
        SetStatus(label, kStatusInfo);
    }
    app.activeTabName = label;
}

void ApplyChosenCnfFile(const std::string& path) {
    // A cut path would name another file, which a later "Save" would then write.
    if (path.size() >= sizeof app.cnfFilename || path.size() >= sizeof app.caCnfFilename) {
        SetStatus("Path too long: " + path, kStatusError);
        return;
    }
    CopyBounded(app.caCnfFilename, path);
    CopyBounded(app.cnfFilename, path);
    // Both fields now hold the same path, so isCaType only picks which field name is passed on.
    LoadCnfIntoEditor(app.isCaType ? app.caCnfFilename : app.cnfFilename);
    ListCnfSections(app.cnfEditorText);
    // The section editor belongs to the old file's text.
    app.sectionEditorOpen = false;
}

void RenderGUI() {
    ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(800, 600), ImGuiCond_FirstUseEver);
    // Only the main window runs inside DrawGuarded. The confirmation prompt and the status bar are
    // drawn after End, outside the guard.
    DrawGuarded([] {
        ImGui::Begin(kMainWindowTitle);
        DrawTabs();
        DisplayFileDialogs();
        ImGui::End();
    });
    DrawConfirmationPrompt();
    if (app.showStatusBar) DrawStatusBar(app.statusText, app.statusLevel);
}
