// Colour themes: 0-2 are ImGui's own colour sets, 3-5 the program's own, which overwrite a fixed subset of
// the current style and leave every other slot as the previous theme left it.
#pragma once

void ApplyCherryTheme();
void ApplyNordTheme();
void ApplyLightFlatTheme();
// Runs the theme of themeNames[index] on the current style; any other index changes nothing.
void ApplyTheme(int index);
