#include "cnf/section_table.h"

#include <cctype>
#include <sstream>

#include "cnf/cnf_load.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/file_replace.h"
#include "util/text.h"

namespace {

const SectionTable kDefaultEntries = {
    {"keyUsage", "digitalSignature, keyEncipherment"},
    {"extendedKeyUsage", "serverAuth"},
    {"subjectAltName", "DNS:example.com"},
};

bool IsRealSection(const std::string& section) {
    if (!section.empty() && section != kNoSectionsFound) return true;
    SetStatus("Select a section first.", kStatusWarning);
    return false;
}

bool IsHeaderLine(const std::string& trimmed) {
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// Position of the LF that ends the line starting at start, or the text's end.
std::size_t LineEnd(const std::string& text, std::size_t start) {
    const std::size_t lf = text.find('\n', start);
    return lf == std::string::npos ? text.size() : lf;
}

}  // namespace

std::string RenderSectionBlock(const std::string& section, const SectionTable& table) {
    std::string block = "[" + section + "]\n";
    for (const auto& [key, value] : table) block += Trim(key) + " = " + Trim(value) + "\n";
    return block;
}

bool LoadCnfSectionTable(const std::string& cnfText, const std::string& section) {
    if (!IsRealSection(section)) return false;
    app.cnfSectionTable.clear();
    const std::string target = ToLower(section);
    bool inside = false, found = false;
    std::istringstream in(cnfText);
    std::string line;
    while (std::getline(in, line, '\n')) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (IsHeaderLine(trimmed)) {
            inside = ToLower(Trim(trimmed.substr(1, trimmed.size() - 2))) == target;
            found = found || inside;
            continue;
        }
        if (!inside) continue;
        const std::size_t eq = trimmed.find('=');
        if (eq == std::string::npos) continue;
        app.cnfSectionTable[Trim(trimmed.substr(0, eq))] = Trim(trimmed.substr(eq + 1));
    }
    if (!app.cnfSectionTable.empty()) return true;
    app.cnfSectionTable = kDefaultEntries;
    // A header that is there only seeds the table: Apply then fills that block. A second block appended
    // here would survive Apply and, coming later, win over the edited one.
    if (!found) app.cnfEditorText += "\n" + RenderSectionBlock(section, app.cnfSectionTable);
    return true;
}

void ApplySectionToCnfText(std::string& cnfText, const std::string& section, const SectionTable& table) {
    const std::string block = RenderSectionBlock(section, table);
    if (cnfText.empty()) {
        cnfText = block;
        return;
    }
    const std::string header = "[" + section + "]";
    // Whole lines only: "[sec]" inside a comment or a value is not the header, and an indented next header
    // still ends the block.
    std::size_t start = 0;
    std::size_t headerStart = std::string::npos;
    while (start < cnfText.size()) {
        const std::size_t end = LineEnd(cnfText, start);
        if (Trim(cnfText.substr(start, end - start)) == header) {
            headerStart = start;
            break;
        }
        start = end + 1;
    }
    if (headerStart == std::string::npos) {
        if (cnfText.back() != '\n') cnfText += '\n';
        cnfText += block;
        return;
    }
    std::size_t blockEnd = cnfText.size();
    std::size_t lineStart = LineEnd(cnfText, headerStart) + 1;
    while (lineStart < cnfText.size()) {
        const std::size_t end = LineEnd(cnfText, lineStart);
        const std::string trimmed = Trim(cnfText.substr(lineStart, end - lineStart));
        if (!trimmed.empty() && trimmed.front() == '[') {
            blockEnd = lineStart - 1;  // the LF before that line stays, so an empty line separates them
            break;
        }
        lineStart = end + 1;
    }
    cnfText.replace(headerStart, blockEnd - headerStart, block);
}

bool ApplySectionToCnfText(std::string& cnfText, const std::string& section) {
    if (!IsRealSection(section)) return false;
    ApplySectionToCnfText(cnfText, section, app.cnfSectionTable);
    return true;
}

bool WriteTextFile(const std::string& text, const char* path) {
    const std::string target = path ? path : "";
    std::string err;
    if (target.empty() || !WriteFileAtomic(target, Trim(text), kPublicFileMode, err)) {
        SetStatus("Failed to write: " + target, kStatusWarning);
        return false;
    }
    SetStatus(target + " Saved.", kStatusInfo);
    return true;
}
