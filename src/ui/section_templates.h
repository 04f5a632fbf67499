// The Section Builder's built-in sections and the help for their keys.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/help.h"

struct SectionTemplate {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // in the order the builder copies them
};

extern const std::vector<SectionTemplate> sectionTemplates;
// Per template name: help by key. A section without an entry (every custom one) shows no key help.
extern const std::map<std::string, HelpTextMap> sectionKeyHelp;
