/*
 * Wraps ImGui widgets so that each reports its result, records its rectangle under its label and
 * optionally shows help. ImGui's last item is read right after the widget is drawn, so recording
 * and tooltips must follow the widget call with no other item in between.
 */
#include "ui/widgets.h"

#include <imgui_stdlib.h>

#include <string>

#include "ui/widget_rects.h"

// A HelpRef with either field null gives no tooltip, which is what the default {} argument
// produces.
void AfterWidget(const char* label, HelpRef help) {
    RecordWidgetRect(label);
    if (help.map != nullptr && help.key != nullptr) ShowHelpTooltip(*help.map, help.key);
}

bool LabeledInputText(const char* label, char* buf, std::size_t size, HelpRef help, ImGuiInputTextFlags flags) {
    const bool changed = ImGui::InputText(label, buf, size, flags);
    AfterWidget(label, help);
    return changed;
}

// The imgui_stdlib overload grows the string as the user types, so this form has no length limit,
// unlike the char-buffer form, which keeps the text NUL-terminated within size.
bool LabeledInputText(const char* label, std::string& text, HelpRef help, ImGuiInputTextFlags flags) {
    const bool changed = ImGui::InputText(label, &text, flags);
    AfterWidget(label, help);
    return changed;
}

bool LabeledInputTextMultiline(const char* label, std::string& text, const ImVec2& size, HelpRef help,
                               ImGuiInputTextFlags flags) {
    const bool changed = ImGui::InputTextMultiline(label, &text, size, flags);
    AfterWidget(label, help);
    return changed;
}

bool LabeledInputTextMultiline(const char* label, char* buf, std::size_t bufSize, const ImVec2& size, HelpRef help,
                               ImGuiInputTextFlags flags) {
    const bool changed = ImGui::InputTextMultiline(label, buf, bufSize, size, flags);
    AfterWidget(label, help);
    return changed;
}

bool LabeledCheckbox(const char* label, bool* value, HelpRef help) {
    const bool changed = ImGui::Checkbox(label, value);
    AfterWidget(label, help);
    return changed;
}

bool LabeledInputInt(const char* label, int* value, HelpRef help) {
    const bool changed = ImGui::InputInt(label, value);
    AfterWidget(label, help);
    return changed;
}

bool LabeledCombo(const char* label, int* current, const char* const items[], int count, HelpRef help) {
    const bool changed = ImGui::Combo(label, current, items, count);
    AfterWidget(label, help);
    return changed;
}

bool LabeledSliderFloat(const char* label, float* value, float min, float max, const char* format, HelpRef help) {
    // AlwaysClamp also limits values typed in with Ctrl+Click; without it, the range applies only
    // while dragging.
    const bool changed = ImGui::SliderFloat(label, value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
    AfterWidget(label, help);
    return changed;
}

bool LabeledSliderFloat2(const char* label, float value[2], float min, float max, const char* format, HelpRef help) {
    const bool changed = ImGui::SliderFloat2(label, value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
    AfterWidget(label, help);
    return changed;
}

bool LabeledSliderInt(const char* label, int* value, int min, int max, HelpRef help) {
    const bool changed = ImGui::SliderInt(label, value, min, max, "%d", ImGuiSliderFlags_AlwaysClamp);
    AfterWidget(label, help);
    return changed;
}

bool LabeledButton(const char* label, const ImVec2& size, HelpRef help) {
    const bool clicked = ImGui::Button(label, size);
    AfterWidget(label, help);
    return clicked;
}

// Every row uses the same "##sel" ID, so without the caller's PushID, clicks on rows drawn in one
// frame would collide.
bool SelectableText(const char* recordLabel, const std::string& text, bool selected) {
    // The label is an ID only: the text itself is drawn unformatted over the selectable.
    const float x = ImGui::GetCursorPosX();
    const bool clicked = ImGui::Selectable("##sel", selected);
    // Recorded before the text is drawn, so the stored rectangle is the selectable's full-width
    // row, not the text's.
    RecordWidgetRect(recordLabel);
    // Returns the cursor to the row's starting x on the same line, so the text lands on top of the
    // selectable rather than after it.
    ImGui::SameLine(x);
    // The end pointer makes ImGui draw exactly size bytes with no format parsing, so "%" in the
    // text is shown as typed.
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    return clicked;
}

bool BeginKeyValueTable(const char* id, const char* keyHeader, const char* actionHeader, const char* valueHeader) {
    constexpr ImGuiTableFlags kFlags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuter | ImGuiTableFlags_SizingStretchProp;
    // Column setup only happens when BeginTable succeeds; on false nothing is left open for the
    // caller to end.
    if (!ImGui::BeginTable(id, 3, kFlags)) return false;
    ImGui::TableSetupColumn(keyHeader, ImGuiTableColumnFlags_WidthFixed, 350.0f);
    ImGui::TableSetupColumn(actionHeader, ImGuiTableColumnFlags_WidthFixed, 150.0f);
    ImGui::TableSetupColumn(valueHeader, ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    return true;
}

bool LabeledCollapsingHeader(const char* label, ImGuiTreeNodeFlags flags) {
    const bool open = ImGui::CollapsingHeader(label, flags);
    RecordWidgetRect(label);
    return open;
}

void HelpMarker(const char* recordLabel, const char* text) {
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    // The item recorded and tested for hover is the "(?)" text just drawn; its text goes through
    // "%s", so "%" in it is shown literally.
    RecordWidgetRect(recordLabel);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

bool RecordedTreeNode(const char* prefix, const char* label, ImGuiTreeNodeFlags flags) {
    const bool open = ImGui::TreeNodeEx(label, flags);
    // The rectangle is recorded whether the node is open or closed; a caller that gets true still
    // owns the matching TreePop.
    RecordWidgetRect((std::string(prefix) + label).c_str());
    return open;
}
