// Command-line probe of the section editor, for runs with the openssl tool:
//   certavo_cnf_section FILE SECTION [KEY=VALUE ...]
// Loads FILE as the .cnf Editor does, lists its sections, loads SECTION's table, replaces the table by the
// pairs when any are given, applies it to the text and saves the text back to FILE. Prints the status; exits
// 0 only when the file was saved, 1 otherwise, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "cnf/cnf_load.h"
#include "cnf/section_table.h"
#include "platform/startup.h"
#include "settings/app_state.h"

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE SECTION [KEY=VALUE ...]\n", argv[0]);
        return 2;
    }
    SectionTable pairs;
    for (int i = 3; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (eq == nullptr) {
            std::fprintf(stderr, "not KEY=VALUE: %s\n", argv[i]);
            return 2;
        }
        pairs[std::string(argv[i], static_cast<std::size_t>(eq - argv[i]))] = eq + 1;
    }
    const std::string section = argv[2];
    // A file that does not load is not overwritten with the load message.
    if (!LoadCnfIntoEditor(argv[1])) {
        std::printf("%s\n", app.statusText.c_str());
        return 1;
    }
    ListCnfSections(app.cnfEditorText);
    if (!LoadCnfSectionTable(app.cnfEditorText, section)) {
        std::printf("%s\n", app.statusText.c_str());
        return 1;
    }
    if (!pairs.empty()) app.cnfSectionTable = pairs;
    ApplySectionToCnfText(app.cnfEditorText, section);
    WriteTextFile(app.cnfEditorText, argv[1]);
    std::printf("%s\n", app.statusText.c_str());
    const std::string saved = " Saved.";
    const std::string& s = app.statusText;
    return s.size() >= saved.size() && s.compare(s.size() - saved.size(), saved.size(), saved) == 0 ? 0 : 1;
}
