// The appearance settings between the state and ImGui: the settings layer reads and writes profiles without
// ImGui, and these carry what a load read into ImGui's style and what a save stores out of it.
#pragma once

#include <string>

#include "settings/profile_load.h"

// What the last LoadProfile read, as far as it got: the global font scale and the theme, then the style numbers
// (after the theme, so they win over any size the theme set). Nothing is left pending afterwards.
void ApplyLoadedAppearance();
// The style numbers of ImGui's current style into app.profileStyle.
void CaptureProfileStyle();

// LoadProfile, then ApplyLoadedAppearance: the start-up load and the Profiles tab's.
void LoadProfileIntoUi(const std::string& path, ProtectedPasswords passwords = ProtectedPasswords::kUnprotectNow);
// CaptureProfileStyle, then SaveProfile.
void SaveProfileFromUi(const std::string& path);
