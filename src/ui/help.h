// Tooltip texts by widget key, and the hook every widget calls right after itself.
#pragma once

#include <map>
#include <string>

using HelpTextMap = std::map<std::string, std::string>;

extern const HelpTextMap extensionHelp;
extern const HelpTextMap certificateHelp;
extern const HelpTextMap commandHelp;
extern const HelpTextMap settingsHelp;
extern const HelpTextMap configHelp;
extern const HelpTextMap historyHelp;

// Shows map[key] as the last item's tooltip while it is hovered (disabled items too), if tooltips are on
// and the key is there (exact, case-sensitive).
void ShowHelpTooltip(const HelpTextMap& map, const std::string& key);
