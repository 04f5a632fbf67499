#pragma once

constexpr float kMinFontSize = 8.0f;
constexpr float kMaxFontSize = 32.0f;

// The pixel size brought into the range the settings slider offers (a 0 size would abort ImGui).
float ClampFontSize(float size);
// Rebuilds the font list of ImGui's atlas: the Latin font at size and, with loadCjkGlyphs, one file per
// CJK script merged into it. Never fails: a missing Latin file gives ImGui's built-in font.
void LoadFonts(float size);
// LoadFonts, then the renderer's font texture is re-created (between frames only).
void ReloadFonts(float size);
