#pragma once

#include <string>

// Reads path into cnfEditorText with normalised line ends and section headers; reports through the status.
bool LoadCnfIntoEditor(const char* path);
// Rebuilds cnfSectionNames from the text and keeps selectedSection pointing at an entry.
void ListCnfSections(const std::string& cnfText);
