#pragma once

#include "settings/appearance_limits.h"

// Rebuilds the font list of ImGui's atlas: the Latin font at size and, with loadCjkGlyphs, one file per
// CJK script merged into it. Never fails: a missing Latin file gives ImGui's built-in font.
void LoadFonts(float size);
