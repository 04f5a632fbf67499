#include "generation/subject_line.h"

#include <openssl/objects.h>

#include <sstream>

#include "settings/app_state.h"
#include "util/openssl_errors.h"
#include "util/text_copy.h"

namespace {

void Clear(const SubjectField& field) { field.data[0] = '\0'; }

// The value behind the needle at found, up to the next '/' or the end; end receives where it stops.
std::string ValueAt(const std::string& line, std::size_t found, std::size_t needleLength, std::size_t* end) {
    std::size_t start = found + needleLength;
    std::size_t stop = line.find('/', start);
    if (stop == std::string::npos) stop = line.size();
    if (end) *end = stop;
    return line.substr(start, stop - start);
}

void ExtractSubjectField(const std::string& line, const char* key, const SubjectField& field) {
    const std::string needle = std::string("/") + key + "=";
    std::size_t found = line.find(needle);
    if (found == std::string::npos) return;
    CopyBounded(field.data, field.size, ValueAt(line, found, needle.size(), nullptr));
}

void ExtractNextSubjectField(const std::string& line, const char* key, const SubjectField& field,
                             std::size_t& position) {
    const std::string needle = std::string("/") + key + "=";
    std::size_t found = position <= line.size() ? line.find(needle, position) : std::string::npos;
    if (found == std::string::npos) {
        Clear(field);
        return;
    }
    CopyBounded(field.data, field.size, ValueAt(line, found, needle.size(), &position));
}

void ParseBasic(const SubjectFieldSet& set, const char* line) {
    const std::string text = line ? line : "";
    ExtractSubjectField(text, "C", set.c);
    ExtractSubjectField(text, "ST", set.st);
    ExtractSubjectField(text, "L", set.l);
    ExtractSubjectField(text, "O", set.o);
    ExtractSubjectField(text, "OU", set.ou);
    ExtractSubjectField(text, "CN", set.cn);
    ExtractSubjectField(text, "emailAddress", set.email);
}

void ParseAdvanced(const SubjectFieldSet& set, const char* advanced) {
    const std::string text = advanced ? advanced : "";
    std::size_t position = 0;
    ExtractNextSubjectField(text, "serialNumber", set.serialNumber, position);
    ExtractNextSubjectField(text, "street", set.street, position);
    ExtractNextSubjectField(text, "postalCode", set.postalCode, position);
    ExtractNextSubjectField(text, "title", set.title, position);
    ExtractNextSubjectField(text, "givenName", set.givenName, position);
    ExtractNextSubjectField(text, "surname", set.surname, position);

    // The two DC values are looked up on their own, from the start of the text.
    const std::string needle = "/DC=";
    std::size_t first = text.find(needle);
    if (first == std::string::npos) {
        Clear(set.dc1);
        Clear(set.dc2);
        return;
    }
    std::size_t end = 0;
    CopyBounded(set.dc1.data, set.dc1.size, ValueAt(text, first, needle.size(), &end));
    std::size_t second = text.find(needle, end);
    if (second == std::string::npos) {
        Clear(set.dc2);
        return;
    }
    CopyBounded(set.dc2.data, set.dc2.size, ValueAt(text, second, needle.size(), nullptr));
}

std::string BuildSuffix(const SubjectFieldSet& set) {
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
        if (part.field.data[0] != '\0') out << part.prefix << part.field.data;
    }
    return out.str();
}

}  // namespace

#define CERTAVO_FIELD(buffer) \
    SubjectField { buffer, sizeof(buffer) }

SubjectFieldSet EndEntitySubjectFields(AppState& s) {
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

const SubjectLineWording kDnFieldWording = {"Unknown DN field: ", "Failed to add DN field: "};
const SubjectLineWording kSubjectEntryWording = {"Unknown subject field: ", "Failed to add subject entry: "};

bool AddSubjectToName(X509_NAME* name, const std::string& line, const SubjectLineWording& wording, std::string& err) {
    std::istringstream in(line);
    std::string component;
    while (std::getline(in, component, '/')) {
        if (component.empty()) continue;
        std::size_t eq = component.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = component.substr(0, eq);
        const std::string value = component.substr(eq + 1);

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
        if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                       -1, -1, 0) != 1) {
            err = wording.addFailed + key;
            return false;
        }
    }
    return true;
}
