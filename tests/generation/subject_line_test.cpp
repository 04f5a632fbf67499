#include "generation/subject_line.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"
#include "util/ossl_ptr.h"

namespace {

class SubjectLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ERR_clear_error();
    }
};

// The line as the Certificate form composes it: basic part, then the advanced suffix.
std::string ComposeLine(const SubjectFieldSet& f, const std::string& suffix) {
    std::string line;
    const std::pair<const char*, const SubjectField*> basic[] = {
        {"/C=", &f.c}, {"/ST=", &f.st}, {"/L=", &f.l}, {"/O=", &f.o}, {"/OU=", &f.ou}};
    for (const auto& part : basic)
        if (part.second->data[0]) line += std::string(part.first) + part.second->data;
    line += std::string("/CN=") + f.cn.data;
    if (f.email.data[0]) line += std::string("/emailAddress=") + f.email.data;
    return line + suffix;
}

std::string Rfc2253(X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppState();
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    EXPECT_EQ(BuildAdvancedFieldsSuffix(), "");
    EXPECT_EQ(BuildAdvancedCaFieldsSuffix(), "");

    const char* advanced =
        "/serialNumber=S1/street=Main St 1/postalCode=12345/title=Dr/givenName=Ann/surname=Lee/DC=example/DC=org";
    ParseAdvancedFields(advanced);
    EXPECT_EQ(BuildAdvancedFieldsSuffix(), advanced);
    ParseAdvancedCaFields("/title=CA/DC=corp");
    EXPECT_EQ(BuildAdvancedCaFieldsSuffix(), "/title=CA/DC=corp");

    // Fields -> line -> fields -> line gives the same text.
    ParseSubjectFields("/C=DE/ST=Bayern/L=M\xC3\xBCnchen/O=Org/OU=Unit/CN=host=1/emailAddress=a@b");
    const std::string first = ComposeLine(EndEntitySubjectFields(app), BuildAdvancedFieldsSuffix());
    ResetAppState();
    ParseSubjectFields(first.c_str());
    ParseAdvancedFields(first.c_str());
    EXPECT_EQ(ComposeLine(EndEntitySubjectFields(app), BuildAdvancedFieldsSuffix()), first);
}

TEST_F(SubjectLineTest, AddSubjectToNameTable) {
    struct Case {
        std::string line;
        bool ok;
        std::string err;
        int entries;
    };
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

TEST_F(SubjectLineTest, CutUtf8ValueStillMakesAName) {
    // Four two-byte characters in the 8-byte C buffer: three stay whole, and the library accepts them as UTF-8.
    ParseSubjectFields("/C=\xC3\x84\xC3\x84\xC3\x84\xC3\x84/CN=x");
    ASSERT_STREQ(app.subjectC, "\xC3\x84\xC3\x84\xC3\x84");
    X509NamePtr name(X509_NAME_new());
    std::string err;
    EXPECT_TRUE(AddSubjectToName(name.get(), std::string("/O=") + app.subjectC, kDnFieldWording, err)) << err;
}

TEST_F(SubjectLineTest, NameMatchesOpensslReqSubject) {
    TempDir dir;
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm ed25519 -out '" + (dir / "k.pem") + "' 2>/dev/null"), 0);
    const std::vector<std::string> lines = {
        "/C=US/ST=CA/L=San Francisco/O=MyOrg/OU=Dev/CN=www.example.com/emailAddress=admin@example.com",
        "/CN=host/C=DE/O=Org, Inc./DC=example/DC=com",
        "/CN=a=b/serialNumber=123/street=Main St 1/postalCode=12345/title=Dr/givenName=Ann/surname=Lee",
        "/O=M\xC3\xBCnchen \xE6\x9D\xB1\xE4\xBA\xAC/CN=x;y",
        "/2.5.4.3=dotted/OU=a",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        X509NamePtr name(X509_NAME_new());
        std::string err;
        ASSERT_TRUE(AddSubjectToName(name.get(), line, kDnFieldWording, err)) << err;
        std::string out;
        ASSERT_EQ(RunCommand("openssl req -new -key '" + (dir / "k.pem") + "' -utf8 -subj '" + line +
                                 "' -noout -subject -nameopt RFC2253",
                             &out),
                  0);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        EXPECT_EQ("subject=" + Rfc2253(name.get()), out);
    }
}

}  // namespace
