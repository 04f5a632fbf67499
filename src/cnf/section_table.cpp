#include "cnf/section_table.h"

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "cnf/cnf_load.h"
#include "cnf/cnf_text_check.h"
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

// Position of the LF that ends the line starting at start, or the text's end.
std::size_t LineEnd(const std::string& text, std::size_t start) {
    const std::size_t lf = text.find('\n', start);
    return lf == std::string::npos ? text.size() : lf;
}

// The key of a "key = value" line, trimmed; empty for comments and lines without "=".
std::string LineKey(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') return "";
    const std::size_t eq = trimmed.find('=');
    return eq == std::string::npos ? "" : Trim(trimmed.substr(0, eq));
}

// The entry lines of the table: first the keys the old block had, in its order (a value may name an earlier
// key of the same section, "$dir/certs"), then the keys it did not have, in key order.
std::string RenderEntries(const SectionTable& table, const std::vector<std::string>& fileKeys) {
    std::map<std::string, std::vector<SectionTable::const_iterator>> byKey;
    for (auto it = table.begin(); it != table.end(); ++it) byKey[Trim(it->first)].push_back(it);
    std::set<std::string> written;
    std::string entries;
    const auto add = [&entries](SectionTable::const_iterator it) {
        entries += Trim(it->first) + " = " + Trim(it->second) + "\n";
    };
    for (const std::string& key : fileKeys) {
        const auto found = byKey.find(key);
        if (found == byKey.end() || !written.insert(key).second) continue;
        for (const auto it : found->second) add(it);
    }
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (written.count(Trim(it->first)) == 0) add(it);
    }
    return entries;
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
    std::string inner;
    while (std::getline(in, line, '\n')) {
        // Every header ends the section, also one with a comment after it ("[insta] # CMP ...").
        if (CnfHeaderLine(line, &inner)) {
            inside = !inner.empty() && ToLower(Trim(inner)) == target;
            found = found || inside;
            continue;
        }
        if (!inside) continue;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        const std::size_t eq = trimmed.find('=');
        if (eq == std::string::npos) continue;
        app.cnfSectionTable[Trim(trimmed.substr(0, eq))] = Trim(trimmed.substr(eq + 1));
    }
    // A section that is there keeps what it has, also nothing: defaults applied to an empty [openssl_init]
    // would be read as module names, and the file would no longer load.
    if (found) return true;
    app.cnfSectionTable = kDefaultEntries;
    app.cnfEditorText += "\n" + RenderSectionBlock(section, app.cnfSectionTable);
    return true;
}

void ApplySectionToCnfText(std::string& cnfText, const std::string& section, const SectionTable& table) {
    if (cnfText.empty()) {
        cnfText = RenderSectionBlock(section, table);
        return;
    }
    // Whole lines only: "[sec]" inside a comment or a value is not the header, and an indented next header
    // still ends the block.
    std::size_t start = 0;
    std::size_t headerStart = std::string::npos;
    std::string headerTail;  // what follows the header's "]": its comment stays
    std::string inner;
    while (start < cnfText.size()) {
        const std::size_t end = LineEnd(cnfText, start);
        const std::string line = cnfText.substr(start, end - start);
        std::size_t close = 0;
        if (CnfHeaderLine(line, &inner, &close) && close != std::string::npos && inner == section) {
            headerStart = start;
            headerTail = line.substr(close + 1);
            headerTail.erase(headerTail.find_last_not_of(" \t\r") + 1);
            break;
        }
        start = end + 1;
    }
    if (headerStart == std::string::npos) {
        if (cnfText.back() != '\n') cnfText += '\n';
        cnfText += RenderSectionBlock(section, table);
        return;
    }
    std::size_t blockEnd = cnfText.size();
    std::vector<std::string> fileKeys;
    std::size_t lineStart = LineEnd(cnfText, headerStart) + 1;
    while (lineStart < cnfText.size()) {
        const std::size_t end = LineEnd(cnfText, lineStart);
        const std::string line = cnfText.substr(lineStart, end - lineStart);
        if (CnfHeaderLine(line, nullptr)) {
            blockEnd = lineStart - 1;  // the LF before that line stays, so an empty line separates them
            break;
        }
        std::string key = LineKey(line);
        if (!key.empty()) fileKeys.push_back(std::move(key));
        lineStart = end + 1;
    }
    cnfText.replace(headerStart, blockEnd - headerStart,
                    "[" + section + "]" + headerTail + "\n" + RenderEntries(table, fileKeys));
}

bool ApplySectionToCnfText(std::string& cnfText, const std::string& section) {
    if (!IsRealSection(section)) return false;
    ApplySectionToCnfText(cnfText, section, app.cnfSectionTable);
    return true;
}

bool WriteTextFile(const std::string& text, const char* path) {
    const std::string target = path ? path : "";
    std::string err;
    const std::string trimmed = Trim(text);
    if (target.empty() || !WriteFileAtomic(target, trimmed, kPublicFileMode, err)) {
        SetStatus("Failed to write: " + target, kStatusWarning);
        return false;
    }
    // Saved all the same (it may be work in progress), but never under a plain " Saved.".
    const std::string error = CnfTextLoadError(trimmed);
    if (!error.empty()) {
        SetStatus(target + " Saved. Warning: this configuration text does not load: " + error, kStatusWarning);
        return true;
    }
    SetStatus(target + " Saved.", kStatusInfo);
    return true;
}
