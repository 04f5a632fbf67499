#include "app/startup_ui.h"

#include <imgui.h>

#include "settings/app_state.h"
#include "settings/history.h"
#include "settings/profile_files.h"
#include "ui/appearance.h"

void ApplyDefaultAppearance() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(12, 8);
    style.FramePadding = ImVec2(8, 4);
    style.ItemSpacing = ImVec2(10, 6);
}

void LoadStartupData() {
    // No libcrypto call may run before ExportOpenSslConf initialises the library without a configuration, or it
    // would read the system's (or the launch environment's) configuration: the protected passwords wait for
    // InitCryptoState.
    LoadProfileIntoUi(app.profilePath, ProtectedPasswords::kKeepForLater);
    ListProfiles();
    LoadHistory();
}

void ApplyFontScale() { ImGui::GetIO().FontGlobalScale = app.fontScale; }
