/*
 * Tests the subject-line parsers and builders. ParseSubjectFields and ParseCaSubjectFields fill
 * app's fixed-size end-entity or CA subject buffers from a "/KEY=value" line. ParseAdvancedFields
 * and the suffix builders handle the extra attributes, and SplitSubjectLine and AddSubjectToName
 * turn a line into an X509_NAME. ComposeLine rebuilds a line from a field set through
 * EscapeSubjectValue so that round trips can be checked. The last test compares AddSubjectToName's
 * result with the subject that openssl req builds from the same -subj text. Each test starts from
 * a reset app state and an empty OpenSSL error queue.
 */
#include "generation/subject_line.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"
#include "util/ossl_ptr.h"
#include "util/text_copy.h"

namespace {

class SubjectLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        // Errors left by earlier code would otherwise trip the error-queue check in
        // AddSubjectToNameTable.
        ERR_clear_error();
    }
};

// The line as the Certificate form composes it: basic part, then the advanced suffix.
std::string ComposeLine(const SubjectFieldSet& f, const std::string& suffix) {
    std::string line;
    const std::pair<const char*, const SubjectField*> basic[] = {
        {"/C=", &f.c}, {"/ST=", &f.st}, {"/L=", &f.l}, {"/O=", &f.o}, {"/OU=", &f.ou}};
    // Basic fields are added only when non-empty, in the order C, ST, L, O, OU. CN is always
    // written, even when empty, and the email only when set.
    for (const auto& part : basic)
        if (part.second->data[0]) line += std::string(part.first) + EscapeSubjectValue(part.second->data);
    line += std::string("/CN=") + EscapeSubjectValue(f.cn.data);
    if (f.email.data[0]) line += std::string("/emailAddress=") + EscapeSubjectValue(f.email.data);
    // The advanced suffix comes last, after the email.
    return line + suffix;
}

std::string Rfc2253(X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Prints the name in RFC 2253 form, with the entries in reverse order and separated by commas,
    // into a memory BIO.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    // The length is taken from the BIO because its buffer is not NUL-terminated.
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

TEST_F(SubjectLineTest, BasicParserTable) {
    struct Case {
        const char* name;
        const char* line;
        const char* c;
        const char* st;
        const char* cn;
        const char* o;
    };
    // Initial state: C "KW", O "Vesk", CN "www.example.com"; ST is preset to "keep" for every case.
    const Case cases[] = {
        {"CN before C", "/CN=host/O=Org/C=DE", "DE", "keep", "host", "Org"},
        {"missing ST keeps ST", "/C=US/CN=x", "US", "keep", "x", "Vesk"},
        {"first occurrence wins", "/CN=one/CN=two", "KW", "keep", "one", "Vesk"},
        {"'=' inside CN", "/CN=a=b=c", "KW", "keep", "a=b=c", "Vesk"},
        {"C cut to 7", "/C=ABCDEFGHIJ", "ABCDEFG", "keep", "www.example.com", "Vesk"},
        {"UTF-8 C not split", "/C=\xC3\x84\xC3\x84\xC3\x84\xC3\x84", "\xC3\x84\xC3\x84\xC3\x84", "keep",
         "www.example.com", "Vesk"},
        {"no leading slash: first component unseen", "C=US/CN=x", "KW", "keep", "x", "Vesk"},
        {"key with a space not found", "/ CN=x/O =y", "KW", "keep", "www.example.com", "Vesk"},
        {"empty value empties field", "/ST=/CN=", "KW", "", "", "Vesk"},
        {"escaped slash stays in O", "/O=Vesk\\/CN=other.example/CN=host", "KW", "keep", "host",
         "Vesk/CN=other.example"},
        {"escaped slash, plus and backslash", "/O=AT&T \\/ R\\+D \\\\ x", "KW", "keep", "www.example.com",
         "AT&T / R+D \\ x"},
        {"unescaped slash splits", "/O=AT&T / R+D/CN=host", "KW", "keep", "host", "AT&T "},
        {"escaped slash hides a key", "/ST=a\\/C=DE", "KW", "a/C=DE", "www.example.com", "Vesk"},
    };
    // The table shows these rules. A key is found only right after a slash and without spaces, the
    // first occurrence wins, and a value keeps any later '=' signs. C is cut to its 7-character
    // capacity without splitting a multi-byte character. An empty value empties the field, while a
    // key missing from the line leaves its field as it was. Backslash escapes keep '/', '+' and
    // '\' in the value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case so that no earlier case's values leak in.
        ResetAppState();
        // ST is preset so that a missing ST can be told apart from a cleared one.
        std::snprintf(app.subjectST, sizeof app.subjectST, "%s", "keep");
        ParseSubjectFields(c.line);
        EXPECT_STREQ(app.subjectC, c.c);
        EXPECT_STREQ(app.subjectST, c.st);
        EXPECT_STREQ(app.subjectCN, c.cn);
        EXPECT_STREQ(app.subjectO, c.o);
        // The CA party's buffers are untouched by the end-entity parser.
        EXPECT_STREQ(app.caSubjectCN, "ca.example.com");
    }
}

TEST_F(SubjectLineTest, CaParserFillsCaFields) {
    ParseCaSubjectFields("/C=FR/L=Paris/CN=Root/emailAddress=r@x");
    EXPECT_STREQ(app.caSubjectC, "FR");
    EXPECT_STREQ(app.caSubjectL, "Paris");
    EXPECT_STREQ(app.caSubjectCN, "Root");
    EXPECT_STREQ(app.caSubjectEmail, "r@x");
    // The end-entity CN keeps its default.
    EXPECT_STREQ(app.subjectCN, "www.example.com");
}

TEST_F(SubjectLineTest, AdvancedParserTable) {
    struct Case {
        const char* name;
        std::string text;
        const char* serial;
        const char* title;
        const char* surname;
        const char* postal;
        const char* dc1;
        const char* dc2;
    };
    // Unlike the basic parser, every advanced field missing from the line is cleared. A title and
    // surname given before serialNumber are not taken, only the first two DC values are kept,
    // postalCode is cut to 31 characters, and basic keys are ignored.
    const Case cases[] = {
        {"in order", "/serialNumber=42/title=Dr/surname=Doe/DC=example/DC=com", "42", "Dr", "Doe", "", "example",
         "com"},
        {"missing title clears it", "/serialNumber=42/surname=Doe", "42", "", "Doe", "", "", ""},
        {"title first, serial last keeps only serial", "/title=Dr/surname=Doe/serialNumber=42", "42", "", "", "", "",
         ""},
        {"three DCs keep the first two", "/DC=a/DC=b/DC=c", "", "", "", "", "a", "b"},
        {"single DC clears the second", "/DC=only", "", "", "", "", "only", ""},
        {"postalCode cut to 31", "/postalCode=" + std::string(40, '9'), "", "", "", "9999999999999999999999999999999",
         "", ""},
        {"basic keys ignored", "/CN=x/C=US/title=T", "", "T", "", "", "", ""},
        {"escaped slashes stay in the values", "/serialNumber=4\\/2/title=R\\/D\\/surname=x/DC=a\\/DC=b/DC=c", "4/2",
         "R/D/surname=x", "", "", "a/DC=b", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to "old" to show that missing fields are cleared rather than kept.
        std::snprintf(app.subjectTitle, sizeof app.subjectTitle, "%s", "old");
        std::snprintf(app.subjectDc2, sizeof app.subjectDc2, "%s", "old");
        ParseAdvancedFields(c.text.c_str());
        EXPECT_STREQ(app.subjectSerialNumber, c.serial);
        EXPECT_STREQ(app.subjectTitle, c.title);
        EXPECT_STREQ(app.subjectSurname, c.surname);
        EXPECT_STREQ(app.subjectPostalCode, c.postal);
        EXPECT_STREQ(app.subjectDc1, c.dc1);
        EXPECT_STREQ(app.subjectDc2, c.dc2);
        EXPECT_STREQ(app.subjectCN, "www.example.com");
    }
}

TEST_F(SubjectLineTest, SuffixBuildersAndRoundTrip) {
    // With every advanced field empty, both suffixes are empty.
    EXPECT_EQ(BuildAdvancedFieldsSuffix(), "");
    EXPECT_EQ(BuildAdvancedCaFieldsSuffix(), "");

    const char* advanced =
        "/serialNumber=S1/street=Main St 1/postalCode=12345/title=Dr/givenName=Ann/surname=Lee/DC=example/DC=org";
    ParseAdvancedFields(advanced);
    // The suffix is rebuilt in the same key order as the input line.
    EXPECT_EQ(BuildAdvancedFieldsSuffix(), advanced);
    ParseAdvancedCaFields("/title=CA/DC=corp");
    EXPECT_EQ(BuildAdvancedCaFieldsSuffix(), "/title=CA/DC=corp");

    // Fields -> line -> fields -> line gives the same text.
    ParseSubjectFields("/C=DE/ST=Bayern/L=M\xC3\xBCnchen/O=Org/OU=Unit/CN=host=1/emailAddress=a@b");
    const std::string first = ComposeLine(EndEntitySubjectFields(app), BuildAdvancedFieldsSuffix());
    ResetAppState();
    // Both parsers read the same full line, and each takes only its own keys.
    ParseSubjectFields(first.c_str());
    ParseAdvancedFields(first.c_str());
    EXPECT_EQ(ComposeLine(EndEntitySubjectFields(app), BuildAdvancedFieldsSuffix()), first);
}

// A field's value keeps every "/", "+" and backslash through the line and back, basic and advanced alike.
TEST_F(SubjectLineTest, ValuesWithSlashesSurviveTheLine) {
    // The field set points into app's buffers, so writes through it set app state, and reading
    // after a reset and parse shows what came back.
    const SubjectFieldSet f = EndEntitySubjectFields(app);
    const struct {
        const SubjectField* field;
        const char* value;
    } values[] = {
        {&f.o, "Vesk/CN=other.example"}, {&f.ou, "R/D"},     {&f.cn, "a\\b/"}, {&f.l, "AT&T / R+D"},
        {&f.title, "/title=x\\"},        {&f.dc1, "a/DC=b"}, {&f.dc2, "+"},
    };
    for (const auto& v : values) CopyBounded(v.field->data, v.field->size, v.value);
    const std::string line = ComposeLine(f, BuildAdvancedFieldsSuffix());
    // '/' is escaped as '\/', '+' as '\+' and '\' as '\\'. ST is empty and is omitted, and C keeps
    // its default.
    EXPECT_EQ(line,
              "/C=KW/L=AT&T \\/ R\\+D/O=Vesk\\/CN=other.example/OU=R\\/D/CN=a\\\\b\\/"
              "/title=\\/title=x\\\\/DC=a\\/DC=b/DC=\\+");
    // Reset, then parse the line back into the same buffers.
    ResetAppState();
    ParseSubjectFields(line.c_str());
    ParseAdvancedFields(line.c_str());
    for (const auto& v : values) EXPECT_STREQ(v.field->data, v.value);
    EXPECT_EQ(ComposeLine(f, BuildAdvancedFieldsSuffix()), line);
}

TEST_F(SubjectLineTest, AddSubjectToNameTable) {
    struct Case {
        std::string line;
        bool ok;
        std::string err;
        int entries;
    };
    // An empty line, "//" and "/x" with no '=' add nothing and succeed. A missing leading slash
    // still parses here, unlike with ParseSubjectFields, and dotted OIDs are accepted. An unknown
    // key, or one with a space, fails with the key quoted verbatim, and entries added before a
    // failure stay. An empty value, a 65-character CN (over the 64-character bound) or a
    // three-letter C fail inside the library.
    const Case cases[] = {
        {"", true, "", 0},
        {"//", true, "", 0},
        {"/x", true, "", 0},
        {"C=US/CN=x", true, "", 2},
        {"/CN=a=b", true, "", 1},
        {"/2.5.4.3=dotted", true, "", 1},
        {"/emailAddress=a@b/DC=org", true, "", 2},
        {"/XX=1", false, "Unknown DN field: XX", 0},
        {"/O=kept/ CN=x", false, "Unknown DN field:  CN", 1},
        {"/O=kept/CN=", false, "Failed to add DN field: CN", 1},
        {"/CN=" + std::string(65, 'a'), false, "Failed to add DN field: CN", 0},
        {"/C=USA", false, "Failed to add DN field: C", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        X509NamePtr name(X509_NAME_new());
        std::string err;
        EXPECT_EQ(AddSubjectToName(name.get(), c.line, kDnFieldWording, err), c.ok);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(X509_NAME_entry_count(name.get()), c.entries);
        // No probe leaves its "unknown object" error behind.
        unsigned long e;
        while ((e = ERR_get_error()) != 0) EXPECT_NE(ERR_GET_LIB(e), ERR_LIB_OBJ) << ERR_error_string(e, nullptr);
    }
}

// A backslash keeps the character after it in the value, as openssl's -subj reads it; an unescaped "/" splits.
TEST_F(SubjectLineTest, SplitSubjectLineTable) {
    using Parts = std::vector<std::pair<std::string, std::string>>;
    // "a\b" loses the backslash before an ordinary character, a trailing lone backslash stays
    // literal, and empty components and a missing leading slash are tolerated.
    const struct {
        const char* line;
        Parts parts;
    } cases[] = {
        {"/O=Vesk\\/CN=other.example/CN=h", {{"O", "Vesk/CN=other.example"}, {"CN", "h"}}},
        {"/OU=R\\/D", {{"OU", "R/D"}}},
        {"/O=AT&T \\/ R\\+D", {{"O", "AT&T / R+D"}}},
        {"/O=AT&T / R+D/CN=h", {{"O", "AT&T "}, {"CN", "h"}}},
        {"/O=a\\\\b", {{"O", "a\\b"}}},
        {"/O=a\\\\/CN=h", {{"O", "a\\"}, {"CN", "h"}}},
        {"/O=a\\b\\=c=d", {{"O", "ab=c=d"}}},
        {"/CN=x\\", {{"CN", "x\\"}}},
        {"C=US//x/CN=", {{"C", "US"}, {"CN", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Parts got;
        for (const SubjectComponent& part : SplitSubjectLine(c.line)) got.emplace_back(part.key, part.value);
        EXPECT_EQ(got, c.parts);
        X509NamePtr name(X509_NAME_new());
        std::string err;
        // The same line goes through AddSubjectToName, whose result is ignored here because an
        // empty value stops it early.
        AddSubjectToName(name.get(), c.line, kDnFieldWording, err);
        int added = X509_NAME_entry_count(name.get());
        // Fewer entries may be added, but each one added must hold the split value at the same
        // index.
        ASSERT_LE(added, static_cast<int>(c.parts.size()));
        for (int i = 0; i < added; ++i) {
            const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), i));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                  static_cast<std::size_t>(ASN1_STRING_length(value))),
                      c.parts[static_cast<std::size_t>(i)].second);
        }
    }
}

TEST_F(SubjectLineTest, CutUtf8ValueStillMakesAName) {
    // Four two-byte characters in the 8-byte C buffer: three stay whole, and the library accepts them as UTF-8.
    ParseSubjectFields("/C=\xC3\x84\xC3\x84\xC3\x84\xC3\x84/CN=x");
    ASSERT_STREQ(app.subjectC, "\xC3\x84\xC3\x84\xC3\x84");
    X509NamePtr name(X509_NAME_new());
    std::string err;
    // The cut value must still be valid UTF-8 for the library to accept it.
    EXPECT_TRUE(AddSubjectToName(name.get(), std::string("/O=") + app.subjectC, kDnFieldWording, err)) << err;
}

TEST_F(SubjectLineTest, NameMatchesOpensslReqSubject) {
    TempDir dir;
    // openssl req needs a key to build a request; an ed25519 key is quick to make.
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm ed25519 -out '" + (dir / "k.pem") + "' 2>/dev/null"), 0);
    const std::vector<std::string> lines = {
        "/C=US/ST=CA/L=San Francisco/O=MyOrg/OU=Dev/CN=www.example.com/emailAddress=admin@example.com",
        "/CN=host/C=DE/O=Org, Inc./DC=example/DC=com",
        "/CN=a=b/serialNumber=123/street=Main St 1/postalCode=12345/title=Dr/givenName=Ann/surname=Lee",
        "/O=M\xC3\xBCnchen \xE6\x9D\xB1\xE4\xBA\xAC/CN=x;y",
        "/2.5.4.3=dotted/OU=a",
        "/C=KW/O=Vesk\\/CN=other.example/OU=R\\/D/CN=h",
        "/O=AT&T \\/ R\\+D/CN=a\\\\b",
        "/O=a\\b\\=c=d/CN=h",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        X509NamePtr name(X509_NAME_new());
        std::string err;
        ASSERT_TRUE(AddSubjectToName(name.get(), line, kDnFieldWording, err)) << err;
        std::string out;
        // The line is passed inside single quotes, which none of the lines contain. -utf8 makes
        // the multi-byte values read as UTF-8.
        ASSERT_EQ(RunCommand("openssl req -new -key '" + (dir / "k.pem") + "' -utf8 -subj '" + line +
                                 "' -noout -subject -nameopt RFC2253",
                             &out),
                  0);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // openssl prints "subject=" followed by the RFC 2253 form, with the trailing newline
        // already stripped.
        EXPECT_EQ("subject=" + Rfc2253(name.get()), out);
    }
}

}  // namespace
