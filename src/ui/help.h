// Tooltip texts by widget key, and the hook every widget calls right after itself.
#pragma once

#include <map>
#include <string>

using HelpTextMap = std::map<std::string, std::string>;

// The one example domain that every help text and section template uses (RFC 2606).
inline constexpr char kExampleDomain[] = "example.com";

extern const HelpTextMap extensionHelp;
extern const HelpTextMap certificateHelp;
extern const HelpTextMap commandHelp;
extern const HelpTextMap settingsHelp;
extern const HelpTextMap configHelp;
extern const HelpTextMap historyHelp;

// Told of every lookup ShowHelpTooltip makes (table, key, whether the key is there), so tests can check
// that each widget's key has a text; null in the program.
using HelpLookupObserver = void (*)(const HelpTextMap& map, const std::string& key, bool found);
extern HelpLookupObserver helpLookupObserver;

// Shows map[key] as the last item's tooltip while it is hovered (disabled items too), if tooltips are on
// and the key is there (exact, case-sensitive).
void ShowHelpTooltip(const HelpTextMap& map, const std::string& key);
