// Prints the size of every help table and of the section templates; with --templates OUT writes the
// templates, rendered as the Section Builder renders a section, into one configuration file.
//
//   certavo_help_tables                  "name count" per table, then the template and key-help lines
//   certavo_help_tables --templates OUT  writes OUT and prints the number of sections
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cnf/section_table.h"
#include "platform/startup.h"
#include "ui/help.h"
#include "ui/section_templates.h"
#include "util/file_replace.h"

namespace {

std::string RenderAllTemplates() {
    std::string text;
    for (const SectionTemplate& t : sectionTemplates) {
        const std::map<std::string, std::string> table(t.entries.begin(), t.entries.end());
        if (!text.empty()) text += "\n";
        text += RenderSectionBlock(t.name, table);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc == 3 && std::strcmp(argv[1], "--templates") == 0) {
        std::string err;
        if (!WriteFileAtomic(argv[2], RenderAllTemplates(), kPublicFileMode, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        std::printf("%zu\n", sectionTemplates.size());
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--templates OUT]\n", argv[0]);
        return 2;
    }
    const std::pair<const char*, const HelpTextMap*> tables[] = {
        {"extensionHelp", &extensionHelp}, {"certificateHelp", &certificateHelp}, {"commandHelp", &commandHelp},
        {"settingsHelp", &settingsHelp},   {"configHelp", &configHelp},           {"historyHelp", &historyHelp},
    };
    for (const auto& [name, map] : tables) std::printf("%s %zu\n", name, map->size());
    std::size_t entries = 0;
    for (const SectionTemplate& t : sectionTemplates) entries += t.entries.size();
    std::printf("sectionTemplates %zu %zu\n", sectionTemplates.size(), entries);
    std::printf("sectionKeyHelp %zu\n", sectionKeyHelp.size());
    return 0;
}
