// One section of a configuration text as a key/value table, and saving a configuration text.
// LoadCnfSectionTable and WriteTextFile report through the status line; RenderSectionBlock and the
// three-argument ApplySectionToCnfText are pure.
#pragma once

#include <map>
#include <string>

using SectionTable = std::map<std::string, std::string>;

// "[" + section + "]" LF, then "key = value" LF per entry in key order, keys and values trimmed.
std::string RenderSectionBlock(const std::string& section, const SectionTable& table);

// Fills cnfSectionTable from the section's lines, up to the next header line (header names compared without
// regard to case); a header without entries gives an empty table. A missing section gets the default entries
// and its block appended to cnfEditorText. The placeholder of an empty section list (or an empty name) is no
// section: nothing changes, the status asks for one, false.
bool LoadCnfSectionTable(const std::string& cnfText, const std::string& section);

// Puts the table into text: the block from the header line of "[section]" (exact case, outer white space and
// a comment after the "]" ignored; the comment stays) up to the next header line is replaced, its keys in the
// order the block had them and new keys after them in key order; else the rendered block is appended.
void ApplySectionToCnfText(std::string& cnfText, const std::string& section, const SectionTable& table);
// With cnfSectionTable; refuses the placeholder as LoadCnfSectionTable does.
bool ApplySectionToCnfText(std::string& cnfText, const std::string& section);

// Saves the trimmed text (no line end added) by replace-by-rename, keeping an existing file's mode:
// path + " Saved." (Info) or "Failed to write: " + path (Warning); the old file stays on failure. A saved text
// that does not load as OpenSSL reads a .cnf file gives path + " Saved. Warning: this configuration text does
// not load: " + the reason (Warning).
bool WriteTextFile(const std::string& text, const char* path);
