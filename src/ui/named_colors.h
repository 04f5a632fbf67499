// The 148 CSS colour names (CSS Color 4, without "transparent") and their lookup with a brightness factor.
#pragma once

#include <imgui.h>

#include <map>
#include <string>

// Built on first use, so no caller depends on static-initialisation order; never changes afterwards.
const std::map<std::string, ImVec4>& NamedColors();

// Exact, case-sensitive lookup (fallbackColor when absent); RGB times factor, clamped to 0..1; alpha as is.
ImVec4 GetNamedColor(const char* name, float factor);
