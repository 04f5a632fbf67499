/*
 * Moves subject text between a "/C=../CN=.." line, the fixed-size field buffers of the global app
 * state (one set for the end entity, one for the CA) and an OpenSSL X509_NAME. Every reader here
 * goes through SplitSubjectLine, so its escape rule holds for the whole file. The parsers reach
 * the buffers through a SubjectFieldSet view built on each call. BuildSuffix writes the advanced
 * fields in the key order ParseAdvanced reads them, escaping each value so the suffix splits back
 * into the same values.
 */
#include "generation/subject_line.h"

#include <openssl/objects.h>

#include <sstream>
#include <utility>

#include "settings/app_state.h"
#include "util/openssl_errors.h"
#include "util/text_copy.h"

namespace {

// Empties a buffer through its first byte, so every buffer must hold at least one byte; a const
// reference allows it because only the pointer, not the characters, is const.
void Clear(const SubjectField& field) { field.data[0] = '\0'; }

// The first piece after a '/' with this key, from index from on; npos when there is none.
std::size_t FindComponent(const std::vector<SubjectComponent>& parts, const char* key, std::size_t from) {
    // Only pieces with afterSlash count: in "CN=a/O=b" the leading "CN=a" is never found, while
    // "/CN=a/O=b" finds it at index 0.
    for (std::size_t i = from; i < parts.size(); ++i)
        if (parts[i].afterSlash && parts[i].key == key) return i;
    return std::string::npos;
}

void ExtractSubjectField(const std::vector<SubjectComponent>& parts, const char* key, const SubjectField& field) {
    const std::size_t found = FindComponent(parts, key, 0);
    // A key that does not occur leaves the buffer untouched, which is how ParseBasic keeps a field
    // the line omits.
    if (found != std::string::npos) CopyBounded(field.data, field.size, parts[found].value);
}

// Looks from position on and moves it past the piece found.
void ExtractNextSubjectField(const std::vector<SubjectComponent>& parts, const char* key, const SubjectField& field,
                             std::size_t& position) {
    const std::size_t found = FindComponent(parts, key, position);
    if (found == std::string::npos) {
        Clear(field);
        return;
    }
    CopyBounded(field.data, field.size, parts[found].value);
    position = found + 1;
}

void ParseBasic(const SubjectFieldSet& set, const char* line) {
    const std::vector<SubjectComponent> parts = SplitSubjectLine(line ? line : "");
    ExtractSubjectField(parts, "C", set.c);
    ExtractSubjectField(parts, "ST", set.st);
    ExtractSubjectField(parts, "L", set.l);
    ExtractSubjectField(parts, "O", set.o);
    ExtractSubjectField(parts, "OU", set.ou);
    ExtractSubjectField(parts, "CN", set.cn);
    ExtractSubjectField(parts, "emailAddress", set.email);
}

void ParseAdvanced(const SubjectFieldSet& set, const char* advanced) {
    const std::vector<SubjectComponent> parts = SplitSubjectLine(advanced ? advanced : "");
    std::size_t position = 0;
    // Each key is searched only after the previous hit, so the keys must appear in this order: for
    // "/title=x/street=y", street is found at index 1, position becomes 2, and title, searched
    // from 2, is missed and cleared.
    ExtractNextSubjectField(parts, "serialNumber", set.serialNumber, position);
    ExtractNextSubjectField(parts, "street", set.street, position);
    ExtractNextSubjectField(parts, "postalCode", set.postalCode, position);
    ExtractNextSubjectField(parts, "title", set.title, position);
    ExtractNextSubjectField(parts, "givenName", set.givenName, position);
    ExtractNextSubjectField(parts, "surname", set.surname, position);

    // The two DC values are looked up on their own, from the start of the text.
    std::size_t dcPosition = 0;
    ExtractNextSubjectField(parts, "DC", set.dc1, dcPosition);
    // A hit always moves dcPosition to at least 1, so 0 means no DC piece at all; that miss has
    // already cleared dc1, and dc2 is cleared instead of searched.
    if (dcPosition == 0) {
        Clear(set.dc2);
        return;
    }
    ExtractNextSubjectField(parts, "DC", set.dc2, dcPosition);
}

std::string BuildSuffix(const SubjectFieldSet& set) {
    // The entries follow ParseAdvanced's search order, so a suffix built here parses back into the
    // same fields; an empty field adds nothing, and a title "A/B" is written "/title=A\/B".
    const struct {
        const char* prefix;
        const SubjectField& field;
    } parts[] = {
        {"/serialNumber=", set.serialNumber},
        {"/street=", set.street},
        {"/postalCode=", set.postalCode},
        {"/title=", set.title},
        {"/givenName=", set.givenName},
        {"/surname=", set.surname},
        {"/DC=", set.dc1},
        {"/DC=", set.dc2},
    };
    std::ostringstream out;
    for (const auto& part : parts) {
        if (part.field.data[0] != '\0') out << part.prefix << EscapeSubjectValue(part.field.data);
    }
    return out.str();
}

}  // namespace

#define CERTAVO_FIELD(buffer) \
    SubjectField { buffer, sizeof(buffer) }

SubjectFieldSet EndEntitySubjectFields(AppState& s) {
    // The positional order must match SubjectFieldSet's member order (c through email, then
    // serialNumber through dc2); a swap would parse one key into another field's buffer.
    return SubjectFieldSet{
        CERTAVO_FIELD(s.subjectC),          CERTAVO_FIELD(s.subjectST),           CERTAVO_FIELD(s.subjectL),
        CERTAVO_FIELD(s.subjectO),          CERTAVO_FIELD(s.subjectOU),           CERTAVO_FIELD(s.subjectCN),
        CERTAVO_FIELD(s.subjectEmail),      CERTAVO_FIELD(s.subjectSerialNumber), CERTAVO_FIELD(s.subjectStreet),
        CERTAVO_FIELD(s.subjectPostalCode), CERTAVO_FIELD(s.subjectTitle),        CERTAVO_FIELD(s.subjectGivenName),
        CERTAVO_FIELD(s.subjectSurname),    CERTAVO_FIELD(s.subjectDc1),          CERTAVO_FIELD(s.subjectDc2),
    };
}

SubjectFieldSet CaSubjectFields(AppState& s) {
    return SubjectFieldSet{
        CERTAVO_FIELD(s.caSubjectC),       CERTAVO_FIELD(s.caSubjectST),
        CERTAVO_FIELD(s.caSubjectL),       CERTAVO_FIELD(s.caSubjectO),
        CERTAVO_FIELD(s.caSubjectOU),      CERTAVO_FIELD(s.caSubjectCN),
        CERTAVO_FIELD(s.caSubjectEmail),   CERTAVO_FIELD(s.caSubjectSerialNumber),
        CERTAVO_FIELD(s.caSubjectStreet),  CERTAVO_FIELD(s.caSubjectPostalCode),
        CERTAVO_FIELD(s.caSubjectTitle),   CERTAVO_FIELD(s.caSubjectGivenName),
        CERTAVO_FIELD(s.caSubjectSurname), CERTAVO_FIELD(s.caSubjectDc1),
        CERTAVO_FIELD(s.caSubjectDc2),
    };
}

#undef CERTAVO_FIELD

void ParseSubjectFields(const char* line) { ParseBasic(EndEntitySubjectFields(app), line); }
void ParseCaSubjectFields(const char* line) { ParseBasic(CaSubjectFields(app), line); }
void ParseAdvancedFields(const char* text) { ParseAdvanced(EndEntitySubjectFields(app), text); }
void ParseAdvancedCaFields(const char* text) { ParseAdvanced(CaSubjectFields(app), text); }

std::string BuildAdvancedFieldsSuffix() { return BuildSuffix(EndEntitySubjectFields(app)); }
std::string BuildAdvancedCaFieldsSuffix() { return BuildSuffix(CaSubjectFields(app)); }

// For example "a+b/c" becomes "a\+b\/c"; the reserve covers only an input with none of the three
// characters.
std::string EscapeSubjectValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        if (ch == '/' || ch == '+' || ch == '\\') out += '\\';
        out += ch;
    }
    return out;
}

std::vector<SubjectComponent> SplitSubjectLine(const std::string& line) {
    std::vector<SubjectComponent> parts;
    std::size_t start = 0;
    // The condition admits start == line.size(), so a trailing empty piece is examined too; having
    // no '=', it is dropped, and an empty line yields no pieces.
    while (start <= line.size()) {
        // The piece runs to the next '/' that no '\\' escapes; the escapes are undone in its value only.
        std::size_t stop = start;
        while (stop < line.size() && line[stop] != '/') stop += line[stop] == '\\' && stop + 1 < line.size() ? 2 : 1;
        // For "/C=US/CN=a\/b" the pieces are "" (dropped), "C=US" and "CN=a\/b", whose value
        // becomes "a/b".
        const std::string piece = line.substr(start, stop - start);
        const std::size_t eq = piece.find('=');
        if (eq != std::string::npos) {
            // afterSlash is false only for a piece starting at index 0; the key keeps any
            // backslashes, since only the value is unescaped.
            SubjectComponent part{piece.substr(0, eq), std::string(), start > 0};
            for (std::size_t i = eq + 1; i < piece.size(); ++i) {
                if (piece[i] == '\\' && i + 1 < piece.size()) ++i;
                part.value += piece[i];
            }
            parts.push_back(std::move(part));
        }
        start = stop + 1;
    }
    return parts;
}

std::string FirstEmptySubjectField(const std::string& line) {
    // Pieces are checked in line order, so "/CN=/O=" reports "CN".
    for (const SubjectComponent& part : SplitSubjectLine(line))
        if (part.value.empty()) return part.key;
    return "";
}

const SubjectLineWording kDnFieldWording = {"Unknown DN field: ", "Failed to add DN field: "};
const SubjectLineWording kSubjectEntryWording = {"Unknown subject field: ", "Failed to add subject entry: "};

bool AddSubjectToName(X509_NAME* name, const std::string& line, const SubjectLineWording& wording, std::string& err) {
    for (const SubjectComponent& part : SplitSubjectLine(line)) {
        const std::string& key = part.key;
        const std::string& value = part.value;
        // emailAddress is mapped to its identifier directly; every other key goes through
        // OpenSSL's lookup, which accepts short names, long names and dotted OIDs.
        int nid = NID_pkcs9_emailAddress;
        if (key != "emailAddress") {
            // An unknown name queues an error that must not reach a later message.
            ScopedErrMark mark;
            nid = OBJ_txt2nid(key.c_str());
        }
        if (nid == NID_undef) {
            err = wording.unknownField + key;
            return false;
        }
        // Length -1 has OpenSSL measure the value up to its first NUL byte, location -1 appends at
        // the end, and set 0 makes each piece its own RDN. A failure stops here, and the entries
        // added before it stay in name.
        if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                       -1, -1, 0) != 1) {
            err = wording.addFailed + key;
            return false;
        }
    }
    return true;
}
