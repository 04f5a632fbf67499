/*
 * Moves appearance between ImGui and app: after a load, the pending flag decides how much of app's
 * font scale, theme and style numbers reaches ImGui, and before a save, the current ImGui style is
 * copied into app.profileStyle.
 */
#include "ui/appearance.h"

#include <imgui.h>

#include "settings/app_state.h"
#include "settings/profile_save.h"
#include "ui/themes.h"

void ApplyLoadedAppearance() {
    // The flag is read and reset before any return, so each load is applied at most once and a
    // repeated call does nothing.
    const LoadedAppearance loaded = app.loadedAppearance;
    app.loadedAppearance = LoadedAppearance::kNone;
    if (loaded == LoadedAppearance::kNone) return;
    ImGui::GetIO().FontGlobalScale = app.fontScale;
    ApplyTheme(app.themeIndex);
    // A partial load (neither kNone nor kAll) stops here with only the font scale and the theme
    // applied.
    if (loaded != LoadedAppearance::kAll) return;
    const ProfileStyle& from = app.profileStyle;
    ImGuiStyle& style = ImGui::GetStyle();
    style.FrameRounding = from.FrameRounding;
    style.Alpha = from.Alpha;
    style.FrameBorderSize = from.FrameBorderSize;
    style.WindowPadding = ImVec2(from.WindowPadding.x, from.WindowPadding.y);
    style.ItemSpacing = ImVec2(from.ItemSpacing.x, from.ItemSpacing.y);
}

void CaptureProfileStyle() {
    const ImGuiStyle& style = ImGui::GetStyle();
    ProfileStyle& to = app.profileStyle;
    to.FrameRounding = style.FrameRounding;
    to.Alpha = style.Alpha;
    to.FrameBorderSize = style.FrameBorderSize;
    to.WindowPadding = {style.WindowPadding.x, style.WindowPadding.y};
    to.ItemSpacing = {style.ItemSpacing.x, style.ItemSpacing.y};
}

void LoadProfileIntoUi(const std::string& path, ProtectedPasswords passwords) {
    LoadProfile(path, passwords);
    ApplyLoadedAppearance();
}

void SaveProfileFromUi(const std::string& path) {
    CaptureProfileStyle();
    SaveProfile(path);
}
