/*
 * Sets the current ImGui style's colours, plus a few size fields, for the theme picked by index.
 * Each of the program's three themes pairs a table of slot/colour pairs, copied into the style's
 * colour array by WriteColors, with some rounding, border and spacing values written straight into
 * the style. ImGui's StyleColors functions write colours only, so rounding and border sizes left
 * by an earlier custom theme stay in force after switching to one of them. A custom theme also
 * keeps any size field it does not set: Nord's FrameBorderSize of 1 survives a switch to Cherry.
 * An ImGui context must be current, since every path goes through the current style.
 */
#include "ui/themes.h"

#include <imgui.h>

#include "settings/kinds.h"

namespace {

// One entry of a theme table: the colour index to overwrite and the RGBA value, each channel 0 to
// 1, to put there.
struct ColorSlot {
    ImGuiCol slot;
    ImVec4 value;
};

// Turns 0–255 channel values into ImGui's 0–1 floats; the int is promoted to float before the
// division, so Nord(46, 52, 64) gives about (0.180, 0.204, 0.251, 1.0). Alpha is already 0–1 and
// is passed through untouched.
ImVec4 Nord(int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); }

// Writes each slot's value into Colors[slot] in table order, so a slot listed twice would end with
// its later value. Every slot must be a real ImGuiCol below ImGuiCol_COUNT, because the index is
// not checked against the array's size.
void WriteColors(const ColorSlot* slots, int count) {
    ImVec4* colors = ImGui::GetStyle().Colors;
    for (int i = 0; i < count; ++i) colors[slots[i].slot] = slots[i].value;
}

// Colours given directly as 0–1 floats. This is the only table of the three that sets the
// ResizeGrip slots.
const ColorSlot kCherry[] = {
    {ImGuiCol_Text, {0.95f, 0.96f, 0.98f, 1.0f}},
    {ImGuiCol_TextDisabled, {0.36f, 0.42f, 0.47f, 1.0f}},
    {ImGuiCol_WindowBg, {0.11f, 0.15f, 0.17f, 1.0f}},
    {ImGuiCol_ChildBg, {0.15f, 0.18f, 0.22f, 1.0f}},
    {ImGuiCol_PopupBg, {0.08f, 0.08f, 0.08f, 0.94f}},
    {ImGuiCol_Border, {0.08f, 0.10f, 0.12f, 1.0f}},
    {ImGuiCol_FrameBg, {0.20f, 0.25f, 0.29f, 1.0f}},
    {ImGuiCol_FrameBgHovered, {0.12f, 0.20f, 0.28f, 1.0f}},
    {ImGuiCol_FrameBgActive, {0.09f, 0.12f, 0.14f, 1.0f}},
    {ImGuiCol_TitleBg, {0.09f, 0.12f, 0.14f, 0.65f}},
    {ImGuiCol_TitleBgActive, {0.08f, 0.10f, 0.12f, 1.0f}},
    {ImGuiCol_MenuBarBg, {0.15f, 0.18f, 0.22f, 1.0f}},
    {ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.53f}},
    {ImGuiCol_ScrollbarGrab, {0.31f, 0.31f, 0.31f, 1.0f}},
    {ImGuiCol_ScrollbarGrabHovered, {0.41f, 0.41f, 0.41f, 1.0f}},
    {ImGuiCol_ScrollbarGrabActive, {0.51f, 0.51f, 0.51f, 1.0f}},
    {ImGuiCol_CheckMark, {0.96f, 0.52f, 0.12f, 1.0f}},
    {ImGuiCol_SliderGrab, {0.96f, 0.52f, 0.12f, 1.0f}},
    {ImGuiCol_SliderGrabActive, {0.70f, 0.25f, 0.02f, 1.0f}},
    {ImGuiCol_Button, {0.20f, 0.25f, 0.29f, 1.0f}},
    {ImGuiCol_ButtonHovered, {0.13f, 0.20f, 0.28f, 1.0f}},
    {ImGuiCol_ButtonActive, {0.09f, 0.12f, 0.14f, 1.0f}},
    {ImGuiCol_Header, {0.20f, 0.25f, 0.29f, 0.80f}},
    {ImGuiCol_HeaderHovered, {0.17f, 0.30f, 0.45f, 0.80f}},
    {ImGuiCol_HeaderActive, {0.15f, 0.20f, 0.28f, 1.0f}},
    {ImGuiCol_Separator, {0.20f, 0.25f, 0.29f, 1.0f}},
    {ImGuiCol_SeparatorHovered, {0.14f, 0.35f, 0.60f, 0.78f}},
    {ImGuiCol_SeparatorActive, {0.14f, 0.35f, 0.60f, 1.0f}},
    {ImGuiCol_ResizeGrip, {0.26f, 0.59f, 0.98f, 0.25f}},
    {ImGuiCol_ResizeGripHovered, {0.26f, 0.59f, 0.98f, 0.67f}},
    {ImGuiCol_ResizeGripActive, {0.26f, 0.59f, 0.98f, 0.95f}},
    {ImGuiCol_TabHovered, {0.16f, 0.45f, 0.70f, 0.80f}},
    {ImGuiCol_Tab, {0.20f, 0.25f, 0.29f, 0.80f}},
    {ImGuiCol_TabActive, {0.09f, 0.12f, 0.14f, 1.0f}},
    {ImGuiCol_TabUnfocused, {0.0f, 0.0f, 0.0f, 0.97f}},
    {ImGuiCol_TabUnfocusedActive, {0.14f, 0.26f, 0.42f, 1.0f}},
    {ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.0f}},
    {ImGuiCol_PlotLinesHovered, {1.0f, 0.43f, 0.35f, 1.0f}},
    {ImGuiCol_PlotHistogram, {0.90f, 0.70f, 0.0f, 1.0f}},
    {ImGuiCol_PlotHistogramHovered, {1.0f, 0.60f, 0.0f, 1.0f}},
    {ImGuiCol_TextSelectedBg, {0.26f, 0.59f, 0.98f, 0.35f}},
    {ImGuiCol_DragDropTarget, {0.26f, 0.59f, 0.98f, 0.95f}},
    {ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1.0f}},
    {ImGuiCol_ModalWindowDimBg, {0.80f, 0.80f, 0.80f, 0.35f}},
};

// Colours given as 0–255 triples through Nord(). The ResizeGrip slots are absent, so they keep
// whatever colour the previous theme left.
const ColorSlot kNord[] = {
    {ImGuiCol_Text, Nord(216, 222, 233)},
    {ImGuiCol_TextDisabled, Nord(76, 86, 106)},
    {ImGuiCol_WindowBg, Nord(46, 52, 64)},
    {ImGuiCol_ChildBg, Nord(59, 66, 82)},
    {ImGuiCol_PopupBg, Nord(59, 66, 82)},
    {ImGuiCol_Border, Nord(67, 76, 94)},
    {ImGuiCol_FrameBg, Nord(59, 66, 82)},
    {ImGuiCol_FrameBgHovered, Nord(67, 76, 94)},
    {ImGuiCol_FrameBgActive, Nord(76, 86, 106)},
    {ImGuiCol_TitleBg, Nord(59, 66, 82)},
    {ImGuiCol_TitleBgActive, Nord(67, 76, 94)},
    {ImGuiCol_MenuBarBg, Nord(59, 66, 82)},
    {ImGuiCol_ScrollbarBg, Nord(46, 52, 64)},
    {ImGuiCol_ScrollbarGrab, Nord(67, 76, 94)},
    {ImGuiCol_ScrollbarGrabHovered, Nord(76, 86, 106)},
    {ImGuiCol_ScrollbarGrabActive, Nord(76, 86, 106)},
    {ImGuiCol_CheckMark, Nord(235, 203, 139)},
    {ImGuiCol_SliderGrab, Nord(235, 203, 139)},
    {ImGuiCol_SliderGrabActive, Nord(208, 135, 112)},
    {ImGuiCol_Button, Nord(67, 76, 94)},
    {ImGuiCol_ButtonHovered, Nord(76, 86, 106)},
    {ImGuiCol_ButtonActive, Nord(216, 222, 233)},
    {ImGuiCol_Header, Nord(67, 76, 94)},
    {ImGuiCol_HeaderHovered, Nord(76, 86, 106)},
    {ImGuiCol_HeaderActive, Nord(216, 222, 233)},
    {ImGuiCol_Separator, Nord(67, 76, 94)},
    {ImGuiCol_SeparatorHovered, Nord(76, 86, 106)},
    {ImGuiCol_SeparatorActive, Nord(216, 222, 233)},
    {ImGuiCol_TabHovered, Nord(67, 76, 94)},
    {ImGuiCol_Tab, Nord(59, 66, 82)},
    {ImGuiCol_TabActive, Nord(76, 86, 106)},
    {ImGuiCol_TabUnfocused, Nord(59, 66, 82)},
    {ImGuiCol_TabUnfocusedActive, Nord(67, 76, 94)},
    {ImGuiCol_PlotLines, Nord(216, 222, 233)},
    {ImGuiCol_PlotLinesHovered, Nord(163, 190, 140)},
    {ImGuiCol_PlotHistogram, Nord(191, 97, 106)},
    {ImGuiCol_PlotHistogramHovered, Nord(208, 135, 112)},
    {ImGuiCol_TextSelectedBg, Nord(67, 76, 94)},
    {ImGuiCol_DragDropTarget, Nord(216, 222, 233)},
    {ImGuiCol_NavHighlight, Nord(136, 192, 208)},
    {ImGuiCol_ModalWindowDimBg, Nord(0, 0, 0, 0.6f)},
};

// White-background colours as 0–1 floats. ResizeGrip, DragDropTarget and NavHighlight are absent,
// so after a dark theme those slots keep their dark-theme colours.
const ColorSlot kLightFlat[] = {
    {ImGuiCol_Text, {0.0f, 0.0f, 0.0f, 1.0f}},
    {ImGuiCol_TextDisabled, {0.5f, 0.5f, 0.5f, 1.0f}},
    {ImGuiCol_WindowBg, {1.0f, 1.0f, 1.0f, 1.0f}},
    {ImGuiCol_ChildBg, {1.0f, 1.0f, 1.0f, 1.0f}},
    {ImGuiCol_PopupBg, {0.95f, 0.95f, 0.95f, 1.0f}},
    {ImGuiCol_Border, {0.8f, 0.8f, 0.8f, 1.0f}},
    {ImGuiCol_FrameBg, {0.9f, 0.9f, 0.9f, 1.0f}},
    {ImGuiCol_FrameBgHovered, {0.85f, 0.85f, 0.85f, 1.0f}},
    {ImGuiCol_FrameBgActive, {0.8f, 0.8f, 0.8f, 1.0f}},
    {ImGuiCol_TitleBg, {0.9f, 0.9f, 0.9f, 1.0f}},
    {ImGuiCol_TitleBgActive, {0.85f, 0.85f, 0.85f, 1.0f}},
    {ImGuiCol_MenuBarBg, {0.95f, 0.95f, 0.95f, 1.0f}},
    {ImGuiCol_ScrollbarBg, {0.95f, 0.95f, 0.95f, 1.0f}},
    {ImGuiCol_ScrollbarGrab, {0.8f, 0.8f, 0.8f, 1.0f}},
    {ImGuiCol_ScrollbarGrabHovered, {0.7f, 0.7f, 0.7f, 1.0f}},
    {ImGuiCol_ScrollbarGrabActive, {0.6f, 0.6f, 0.6f, 1.0f}},
    {ImGuiCol_CheckMark, {0.0f, 0.5f, 0.0f, 1.0f}},
    {ImGuiCol_SliderGrab, {0.0f, 0.5f, 0.0f, 1.0f}},
    {ImGuiCol_SliderGrabActive, {0.0f, 0.4f, 0.0f, 1.0f}},
    {ImGuiCol_Button, {0.9f, 0.9f, 0.9f, 1.0f}},
    {ImGuiCol_ButtonHovered, {0.85f, 0.85f, 0.85f, 1.0f}},
    {ImGuiCol_ButtonActive, {0.8f, 0.8f, 0.8f, 1.0f}},
    {ImGuiCol_Header, {0.9f, 0.9f, 0.9f, 1.0f}},
    {ImGuiCol_HeaderHovered, {0.85f, 0.85f, 0.85f, 1.0f}},
    {ImGuiCol_HeaderActive, {0.8f, 0.8f, 0.8f, 1.0f}},
    {ImGuiCol_Separator, {0.8f, 0.8f, 0.8f, 1.0f}},
    {ImGuiCol_SeparatorHovered, {0.7f, 0.7f, 0.7f, 1.0f}},
    {ImGuiCol_SeparatorActive, {0.6f, 0.6f, 0.6f, 1.0f}},
    {ImGuiCol_TabHovered, {0.85f, 0.85f, 0.85f, 1.0f}},
    {ImGuiCol_Tab, {0.9f, 0.9f, 0.9f, 1.0f}},
    {ImGuiCol_TabActive, {0.8f, 0.8f, 0.8f, 1.0f}},
    {ImGuiCol_TabUnfocused, {0.95f, 0.95f, 0.95f, 1.0f}},
    {ImGuiCol_TabUnfocusedActive, {0.9f, 0.9f, 0.9f, 1.0f}},
    {ImGuiCol_PlotLines, {0.0f, 0.0f, 0.0f, 1.0f}},
    {ImGuiCol_PlotLinesHovered, {0.0f, 0.5f, 0.0f, 1.0f}},
    {ImGuiCol_PlotHistogram, {0.5f, 0.0f, 0.0f, 1.0f}},
    {ImGuiCol_PlotHistogramHovered, {0.6f, 0.2f, 0.2f, 1.0f}},
    {ImGuiCol_TextSelectedBg, {0.0f, 0.0f, 0.0f, 0.15f}},
    {ImGuiCol_ModalWindowDimBg, {0.0f, 0.0f, 0.0f, 0.5f}},
};

// Takes the table by reference to an array so that N is deduced from its length; adding or
// removing a row can never leave the count out of step with the table.
template <int N>
void WriteColors(const ColorSlot (&slots)[N]) {
    WriteColors(slots, N);
}

}  // namespace

// After the colours, sets only the window, frame, scrollbar and grab rounding. Border sizes and
// spacing are left as they were.
void ApplyCherryTheme() {
    WriteColors(kCherry);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 4.0f;
    style.FrameRounding = 3.0f;
    style.ScrollbarRounding = 2.0f;
    style.GrabRounding = 3.0f;
}

// Like Cherry but with slightly rounder corners. It also turns on a one-pixel frame border, which
// stays on after a switch to any theme that does not reset FrameBorderSize.
void ApplyNordTheme() {
    WriteColors(kNord);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 4.0f;
    style.FrameRounding = 4.0f;
    style.FrameBorderSize = 1.0f;
    style.ScrollbarRounding = 3.0f;
    style.GrabRounding = 4.0f;
}

// Square corners everywhere with window and frame borders off, and item spacing set to 8×4 pixels.
// These size changes stay in place after switching to another theme, since no other theme here
// sets ItemSpacing or WindowBorderSize.
void ApplyLightFlatTheme() {
    WriteColors(kLightFlat);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.FrameRounding = 0.0f;
    style.FrameBorderSize = 0.0f;
    style.ItemSpacing = ImVec2(8, 4);
    style.ScrollbarRounding = 0.0f;
    style.GrabRounding = 0.0f;
}

// The index is compared against the kTheme constants from settings/kinds.h, not against positions
// in any list held here.
void ApplyTheme(int index) {
    switch (index) {
        // Called without a destination, ImGui's StyleColors functions overwrite every colour slot
        // of the current style and leave its sizes alone.
        case kThemeDark:
            ImGui::StyleColorsDark();
            break;
        case kThemeLight:
            ImGui::StyleColorsLight();
            break;
        case kThemeClassic:
            ImGui::StyleColorsClassic();
            break;
        case kThemeCherry:
            ApplyCherryTheme();
            break;
        case kThemeNord:
            ApplyNordTheme();
            break;
        case kThemeLightFlat:
            ApplyLightFlatTheme();
            break;
        default:
            break;
    }
}
