/*
 * Draws a status strip pinned to the bottom of the main viewport each frame, with its text
 * coloured by level. Also holds the clipboard helper and the callback that lets InputText grow a
 * std::string.
 */
#include "ui/status_bar.h"

#include "settings/app_state.h"
#include "ui/named_colors.h"

// Warning, error and success each map to a named colour; any other level, Info included, falls to
// dimmed Cyan.
ImVec4 StatusLevelColor(int level) {
    switch (level) {
        case kStatusWarning:
            return GetNamedColor("LightYellow", 0.77f);
        case kStatusError:
            return GetNamedColor("OrangeRed", 0.77f);
        case kStatusSuccess:
            return GetNamedColor("LimeGreen", 0.9f);
        default:
            return GetNamedColor("Cyan", 0.77f);
    }
}

void DrawStatusBar(const std::string& text, int level) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 pos = viewport->Pos;
    const ImVec2 size = viewport->Size;
    // Uses ImGuiCond_Always each frame so the strip follows viewport moves and resizes. The top
    // edge is the viewport's bottom minus kStatusBarHeight (55 px).
    ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y + size.y - kStatusBarHeight), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(size.x, kStatusBarHeight), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // A tooltip window takes the popup background, so the strip stays black under every theme.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, StatusLevelColor(level));
    ImGui::Begin("##GlobalStatusBar", nullptr, kStatusBarFlags);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::End();
    // These counts must match the two colours and two style vars pushed above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
}

void CopyToClipboard(const std::string& text) { ImGui::SetClipboardText(text.c_str()); }

int ResizeStringBufferCallback(ImGuiInputTextCallbackData* data) {
    auto* str = static_cast<std::string*>(data->UserData);
    str->resize(static_cast<std::size_t>(data->BufTextLen));
    // resize may reallocate the string, so ImGui is handed the new buffer address before it writes
    // into it.
    data->Buf = &(*str)[0];
    return 0;
}
