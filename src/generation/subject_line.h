// The subject line ("/C=../CN=..") and the two parties' field buffers it is parsed into and built from.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <string>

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

// Basic fields 1-7 from a line; a key that does not occur leaves its field as it was.
void ParseSubjectFields(const char* line);
void ParseCaSubjectFields(const char* line);
// Advanced fields 8-15 from the advanced editor's text; a key not found (in order) clears its field.
void ParseAdvancedFields(const char* text);
void ParseAdvancedCaFields(const char* text);

// "/serialNumber=../DC=.." for the non-empty advanced fields, "" when all are empty.
std::string BuildAdvancedFieldsSuffix();
std::string BuildAdvancedCaFieldsSuffix();

// Appends every "key=value" component of line to name, one RDN each; stops at the first it cannot add.
bool AddSubjectToName(X509_NAME* name, const std::string& line, std::string& err);
