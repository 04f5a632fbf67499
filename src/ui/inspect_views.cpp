/*
 * These are the drawing pieces shared by the Inspect views. Bullets and error lines are drawn
 * unformatted, list rows get index IDs, and text goes into full-width read-only boxes. The
 * warnings node draws nothing for an empty list. Every colour pushed here is popped on each path
 * before returning, and TreePop runs only after a node opened.
 */
#include "ui/inspect_views.h"

#include <imgui.h>

#include <cfloat>

#include "ui/named_colors.h"
#include "ui/widgets.h"

void LongBullet(const std::string& text) {
    ImGui::Bullet();
    // Passing an explicit end pointer skips format parsing entirely, so a "%" in the text shows as
    // written.
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
}

void PairBullets(const std::vector<std::pair<std::string, std::string>>& pairs, const char* separator) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        LongBullet(pairs[i].first + separator + pairs[i].second);
        ImGui::PopID();
    }
}

void ReadOnlyBox(const char* id, const std::string& text, float lines) {
    // A copy: the widget wants a writable buffer even when it never writes.
    std::string shown = text;
    // The -FLT_MIN width stretches the box to the right edge. The height is lines times the line
    // height; for example, 17 lines at 13 px is 221 px.
    LabeledInputTextMultiline(id, shown, ImVec2(-FLT_MIN, ImGui::GetTextLineHeight() * lines), {},
                              ImGuiInputTextFlags_ReadOnly);
}

void DrawWarningsNode(const char* prefix, const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Orange", 1.0f));
    // Orange covers only the node label. It is popped before open is checked, so the colour stack
    // balances whether or not the node opened.
    const bool open = RecordedTreeNode(prefix, "Warnings");
    ImGui::PopStyleColor();
    if (!open) return;
    ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Yellow", 1.0f));
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        LongBullet(warnings[i]);
        ImGui::PopID();
    }
    ImGui::PopStyleColor();
    ImGui::TreePop();
}

void DrawErrorText(const std::string& error) {
    ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Red", 1.0f));
    const std::string line = "ERROR: " + error;
    ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
    ImGui::PopStyleColor();
}

void DrawErrorBullet(const std::string& error) {
    ImGui::PushStyleColor(ImGuiCol_Text, GetNamedColor("Red", 1.0f));
    LongBullet("ERROR: " + error);
    ImGui::PopStyleColor();
}
