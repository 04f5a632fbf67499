#include "cnf/cnf_load.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "settings/status.h"
#include "util/text.h"

namespace {

void ReportLoadFailure(const std::string& message) {
    app.cnfEditorText = message;
    SetStatus(message, kStatusError);
}

// CR LF to LF, then any remaining CR to LF.
std::string NormaliseLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool IsInnerSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f' || ch == '\r'; }

// Linear scan over every "[" ... "]": the white space directly inside the brackets is removed and the inner
// text collected. A bracket whose text crosses a line end is left as it stands, so a stray "[" in a comment
// cannot swallow the header on the next line; an unclosed "[" ends the scan. (A backtracking regex here
// recurses once per character and overflows the stack on a long bracketed run.)
void ScanBrackets(const std::string& text, std::string* out, std::vector<std::string>* names) {
    if (out) out->reserve(text.size());
    std::size_t pos = 0;
    // The next ']' and LF are remembered, so many "[" before one far "]" do not rescan the text.
    std::size_t close = 0, newline = 0;
    bool haveClose = false, haveNewline = false;
    while (pos < text.size()) {
        std::size_t open = text.find('[', pos);
        if (open == std::string::npos) break;
        if (!haveClose || close <= open) {
            close = text.find(']', open + 1);
            haveClose = true;
        }
        if (close == std::string::npos) break;
        if (!haveNewline || (newline != std::string::npos && newline <= open)) {
            newline = text.find('\n', open + 1);
            haveNewline = true;
        }
        if (out) out->append(text, pos, open - pos);
        if (newline < close) {
            if (out) out->push_back('[');
            pos = open + 1;
            continue;
        }
        std::size_t first = open + 1;
        std::size_t last = close;
        while (first < last && IsInnerSpace(text[first])) ++first;
        while (last > first && IsInnerSpace(text[last - 1])) --last;
        if (out) {
            out->push_back('[');
            out->append(text, first, last - first);
            out->push_back(']');
        }
        if (names) names->push_back(text.substr(first, last - first));
        pos = close + 1;
    }
    if (out && pos < text.size()) out->append(text, pos, std::string::npos);
}

}  // namespace

bool LoadCnfIntoEditor(const char* path) {
    const std::string shownPath = path ? path : "";
    app.cnfSectionNames.clear();

    std::ifstream file(shownPath, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        ReportLoadFailure("# Failed to open file: " + shownPath);
        return false;
    }

    std::string text;
    try {
        std::ostringstream buffer;
        buffer << file.rdbuf();
        text = buffer.str();
    } catch (const std::exception& e) {
        ReportLoadFailure(std::string("# Exception reading file: ") + e.what());
        return false;
    }

    try {
        text = NormaliseLineEnds(text);
    } catch (const std::exception& e) {
        ReportLoadFailure(std::string("# Regex error normalizing line endings: ") + e.what());
        return false;
    }

    std::string normalised;
    try {
        ScanBrackets(text, &normalised, nullptr);
    } catch (const std::exception& e) {
        ReportLoadFailure(std::string("# Regex error normalizing section headers: ") + e.what());
        return false;
    }

    try {
        ScanBrackets(normalised, nullptr, &app.cnfSectionNames);
    } catch (const std::exception& e) {
        ReportLoadFailure(std::string("# Error extracting section names: ") + e.what());
        return false;
    }

    app.cnfEditorText = std::move(normalised);
    SetStatus(shownPath + " loaded (" + std::to_string(app.cnfSectionNames.size()) + " sections)", kStatusInfo);
    return true;
}

bool CnfHeaderLine(const std::string& line, std::string* inner, std::size_t* close) {
    const std::size_t open = line.find_first_not_of(" \t\r\n");
    if (open == std::string::npos || line[open] != '[') return false;
    // OpenSSL drops a comment before it reads the header, so a "#" before the "]" leaves it unclosed.
    const std::size_t end = line.find_first_of("]#", open + 1);
    const bool closed = end != std::string::npos && line[end] == ']';
    if (inner) *inner = closed ? line.substr(open + 1, end - open - 1) : std::string();
    if (close) *close = closed ? end : std::string::npos;
    return true;
}

void ListCnfSections(const std::string& cnfText) {
    app.cnfSectionNames.clear();
    std::istringstream in(cnfText);
    std::string line, inner;
    while (std::getline(in, line, '\n')) {
        if (!CnfHeaderLine(line, &inner)) continue;
        std::string name = Trim(inner);
        if (!name.empty()) app.cnfSectionNames.push_back(std::move(name));
    }
    if (app.cnfSectionNames.empty()) app.cnfSectionNames.push_back(kNoSectionsFound);

    for (const std::string& name : app.cnfSectionNames) {
        if (name == app.selectedSection) return;
    }
    app.selectedSection = app.cnfSectionNames.front();
}
