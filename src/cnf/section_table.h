// One section of a configuration text as a key/value table, and saving a configuration text.
// LoadCnfSectionTable and WriteTextFile report through the status line; RenderSectionBlock and the
// three-argument ApplySectionToCnfText are pure.
#pragma once

#include <map>
#include <string>

using SectionTable = std::map<std::string, std::string>;

// "[" + section + "]" LF, then "key = value" LF per entry in key order, keys and values trimmed.
std::string RenderSectionBlock(const std::string& section, const SectionTable& table);

// Fills cnfSectionTable from the section's lines (header names compared without regard to case). A missing
// section gets the default entries and its block appended to cnfEditorText; a header without entries only
// seeds the defaults, so Apply replaces that block instead of leaving a second one behind. The placeholder of
// an empty section list (or an empty name) is no section: nothing changes, the status asks for one, false.
bool LoadCnfSectionTable(const std::string& cnfText, const std::string& section);

// Puts the rendered table into text: the block from the line that reads "[section]" (exact case, outer white
// space ignored) up to the next line that starts with "[" is replaced, else the block is appended.
void ApplySectionToCnfText(std::string& cnfText, const std::string& section, const SectionTable& table);
// With cnfSectionTable; refuses the placeholder as LoadCnfSectionTable does.
bool ApplySectionToCnfText(std::string& cnfText, const std::string& section);

// Saves the trimmed text (no line end added) by replace-by-rename, keeping an existing file's mode:
// path + " Saved." (Info) or "Failed to write: " + path (Warning); the old file stays on failure.
bool WriteTextFile(const std::string& text, const char* path);
