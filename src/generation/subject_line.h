// The subject line ("/C=../CN=..") and the two parties' field buffers it is parsed into and built from.
// Pure: sets err only, never the status line.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <string>
#include <vector>

struct AppState;

// One fixed-size buffer of AppState.
struct SubjectField {
    char* data;
    std::size_t size;
};

// A view onto one party's fifteen buffers; the storage stays in AppState.
struct SubjectFieldSet {
    SubjectField c, st, l, o, ou, cn, email;
    SubjectField serialNumber, street, postalCode, title, givenName, surname, dc1, dc2;
};

SubjectFieldSet EndEntitySubjectFields(AppState& state);
SubjectFieldSet CaSubjectFields(AppState& state);

// A value as it stands in a subject line: '/', '+' and '\' each preceded by '\', as openssl's -subj reads them
// (an unescaped '+' would start another attribute of the same RDN there).
std::string EscapeSubjectValue(const std::string& value);

// One "key=value" piece of a subject line: the key before its first '=', the value after it with its escapes
// undone.
struct SubjectComponent {
    std::string key;
    std::string value;
    bool afterSlash;  // false only for a piece before the line's first '/'
};

// The pieces between the '/' of line that no '\' escapes; in a value, '\' stands for the character after it (one
// at the very end of the line stays as it is). Empty pieces and pieces without '=' are left out; nothing is
// trimmed.
std::vector<SubjectComponent> SplitSubjectLine(const std::string& line);

// The key of the first piece of line whose value is empty ("/CN=" from an empty field), "" when there is none:
// openssl's -subj leaves such a piece out, while AddSubjectToName refuses an empty CN, O, C and the like.
std::string FirstEmptySubjectField(const std::string& line);

// Basic fields 1-7 from a line; a key that does not occur leaves its field as it was.
void ParseSubjectFields(const char* line);
void ParseCaSubjectFields(const char* line);
// Advanced fields 8-15 from the advanced editor's text; a key not found (in order) clears its field.
void ParseAdvancedFields(const char* text);
void ParseAdvancedCaFields(const char* text);

// "/serialNumber=../DC=.." for the non-empty advanced fields, "" when all are empty.
std::string BuildAdvancedFieldsSuffix();
std::string BuildAdvancedCaFieldsSuffix();

// The two failure texts of AddSubjectToName, each followed by the field's name.
struct SubjectLineWording {
    const char* unknownField;
    const char* addFailed;
};
// "Unknown DN field: ", "Failed to add DN field: "
extern const SubjectLineWording kDnFieldWording;
// The generation pipeline's: "Unknown subject field: ", "Failed to add subject entry: "
extern const SubjectLineWording kSubjectEntryWording;

// Appends every piece of SplitSubjectLine(line) to name, one RDN each in UTF-8, split at the first '='.
// Empty pieces and pieces without '=' are skipped; nothing is trimmed. Stops at the first it cannot add,
// with err = the caller's wording + the field. Pure: sets err only.
bool AddSubjectToName(X509_NAME* name, const std::string& line, const SubjectLineWording& wording, std::string& err);
