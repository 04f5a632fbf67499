// Reports: LoadCnfIntoEditor sets the status line; ListCnfSections reports nothing.
#pragma once

#include <string>

// The one entry of cnfSectionNames when a text has no section; never a section name itself.
constexpr const char* kNoSectionsFound = "-- No sections found --";

// Reads path into cnfEditorText with normalised line ends and section headers; reports through the status.
bool LoadCnfIntoEditor(const char* path);
// Rebuilds cnfSectionNames from the text and keeps selectedSection pointing at an entry.
void ListCnfSections(const std::string& cnfText);
