// The widgets every tab draws through: each draws its ImGui widget, records its rectangle under its label for
// the headless tests, attaches its help text, and returns what ImGui returns ("changed" or "clicked").
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

#include "ui/help.h"

// Which help table and key a widget's tooltip comes from; empty means no tooltip.
struct HelpRef {
    const HelpTextMap* map = nullptr;
    const char* key = nullptr;
};

inline HelpRef Help(const HelpTextMap& map, const char* key) { return HelpRef{&map, key}; }

// Records the last item under label and shows its help; for widgets drawn directly with ImGui.
void AfterWidget(const char* label, HelpRef help = {});

bool LabeledInputText(const char* label, char* buf, std::size_t size, HelpRef help = {}, ImGuiInputTextFlags flags = 0);
template <std::size_t N>
bool LabeledInputText(const char* label, char (&buf)[N], HelpRef help = {}, ImGuiInputTextFlags flags = 0) {
    return LabeledInputText(label, buf, N, help, flags);
}
bool LabeledInputText(const char* label, std::string& text, HelpRef help = {}, ImGuiInputTextFlags flags = 0);
template <std::size_t N>
bool LabeledPassword(const char* label, char (&buf)[N], HelpRef help = {}) {
    return LabeledInputText(label, buf, N, help, ImGuiInputTextFlags_Password);
}
// A growable text area.
bool LabeledInputTextMultiline(const char* label, std::string& text, const ImVec2& size, HelpRef help = {},
                               ImGuiInputTextFlags flags = 0);
// A text area over a fixed-size buffer (the command preview).
bool LabeledInputTextMultiline(const char* label, char* buf, std::size_t bufSize, const ImVec2& size, HelpRef help = {},
                               ImGuiInputTextFlags flags = 0);
template <std::size_t N>
bool LabeledInputTextMultiline(const char* label, char (&buf)[N], const ImVec2& size, HelpRef help = {},
                               ImGuiInputTextFlags flags = 0) {
    return LabeledInputTextMultiline(label, buf, N, size, help, flags);
}
bool LabeledCheckbox(const char* label, bool* value, HelpRef help = {});
bool LabeledInputInt(const char* label, int* value, HelpRef help = {});
bool LabeledCombo(const char* label, int* current, const char* const items[], int count, HelpRef help = {});
// Sliders clamp typed (Ctrl+Click) values too.
bool LabeledSliderFloat(const char* label, float* value, float min, float max, const char* format = "%.3f",
                        HelpRef help = {});
// Two values on one slider (x and y of a style vector).
bool LabeledSliderFloat2(const char* label, float value[2], float min, float max, const char* format = "%.3f",
                         HelpRef help = {});
bool LabeledSliderInt(const char* label, int* value, int min, int max, HelpRef help = {});
bool LabeledButton(const char* label, const ImVec2& size = ImVec2(0, 0), HelpRef help = {});
// A full-width selectable line showing text as it is ("##" and "%" included), recorded under recordLabel. The
// caller pushes the row's ID.
bool SelectableText(const char* recordLabel, const std::string& text, bool selected);
// Key/action/value table of the section editors: row backgrounds, outer borders, key column 350 px, action
// column 150 px, value column stretching, header row. EndTable() only after true.
bool BeginKeyValueTable(const char* id, const char* keyHeader, const char* actionHeader, const char* valueHeader);
// A tree node recorded as prefix + label ("certTree/Subject").
bool RecordedTreeNode(const char* prefix, const char* label, ImGuiTreeNodeFlags flags = 0);
// A collapsing header recorded under its label; true while open.
bool LabeledCollapsingHeader(const char* label, ImGuiTreeNodeFlags flags = 0);
// A "(?)" hint on the same line, recorded under recordLabel; its text shows on hover whatever the tooltip
// setting says.
void HelpMarker(const char* recordLabel, const char* text);
