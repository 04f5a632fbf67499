// The start-up steps that need an ImGui context or the profile list; the others are in app/startup.h.
#pragma once

// Step 7: ImGui's dark colours and the default paddings and spacing (needs an ImGui context).
void ApplyDefaultAppearance();
// Steps 8-9: profile (its protected passwords kept aside) and its appearance, profile names, history. No
// libcrypto call.
void LoadStartupData();
// Step 10, first half: global font scale (the fonts are loaded by LoadFonts).
void ApplyFontScale();
