// Reports: LoadCnfIntoEditor sets the status line; ListCnfSections reports nothing.
#pragma once

#include <cstddef>
#include <string>

// The one entry of cnfSectionNames when a text has no section; never a section name itself.
constexpr const char* kNoSectionsFound = "-- No sections found --";

// Reads path into cnfEditorText with normalised line ends and section headers; reports through the status.
bool LoadCnfIntoEditor(const char* path);
// A line whose first non-blank character is "[" is a section header as OpenSSL reads a .cnf file (or the file
// does not load). True for such a line, with *inner set to the text between "[" and the first "]" and *close
// to that "]"'s position in line; what follows the "]" (a comment) is no part of the header. Without a "]"
// before any "#", *inner is empty and *close npos.
bool CnfHeaderLine(const std::string& line, std::string* inner, std::size_t* close = nullptr);

// Rebuilds cnfSectionNames from the header lines of the text (their names trimmed, empty ones left out) and
// keeps selectedSection pointing at an entry.
void ListCnfSections(const std::string& cnfText);
