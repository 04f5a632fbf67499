#include "ui/help.h"

#include <imgui.h>

#include "settings/app_state.h"

HelpLookupObserver helpLookupObserver = nullptr;

void ShowHelpTooltip(const HelpTextMap& map, const std::string& key) {
    if (!app.showTooltips) return;
    auto it = map.find(key);
    if (helpLookupObserver != nullptr) helpLookupObserver(map, key, it != map.end());
    if (it == map.end()) return;
    // 1.86 has no SetItemTooltip and no tooltip delay: the text shows as soon as the item is hovered.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", it->second.c_str());
}
