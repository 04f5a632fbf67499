/*
 * Tests loading an OpenSSL-style .cnf file into the editor buffer and listing its sections, both
 * through the shared app state. LoadCnfIntoEditor reads a file, normalises line endings and the
 * blanks inside bracket pairs, then fills app.cnfEditorText and a status giving the count of
 * bracket pairs. ListCnfSections rescans editor text for headers at line starts and settles
 * app.selectedSection. The shipped extension templates are also checked with the OpenSSL library
 * and command-line tool, which must parse them and issue certificates with the expected
 * extensions.
 */
#include "cnf/cnf_load.h"

#include <gtest/gtest.h>
#include <openssl/conf.h>

#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"
#include "util/ossl_ptr.h"

namespace {

using Names = std::vector<std::string>;

class CnfLoadTest : public ::testing::Test {
protected:
    // Each test starts from reset app state, so values left by another test cannot decide its
    // outcome.
    void SetUp() override { ResetAppState(); }
    TempDir dir;
};

TEST_F(CnfLoadTest, LoadNormalisesTable) {
    struct Case {
        const char* name;
        std::string input;
        std::string text;
        std::size_t count;
        Names listed;
    };
    // Every CRLF or lone CR becomes LF, so "x\r\n\r\ry\n\r\n" becomes x, two empty lines, y and
    // one more empty line. Blanks inside any bracket pair on one line are removed, even in a value
    // or comment, and each pair counts, empty ones included; only named headers at a line start
    // are listed.
    const Case cases[] = {
        {"CRLF", "[a]\r\nk = v\r\n", "[a]\nk = v\n", 1, {"a"}},
        {"lone CR", "[a]\rk = v\r", "[a]\nk = v\n", 1, {"a"}},
        {"mixed", "x\r\n\r\ry\n\r\n", "x\n\n\ny\n\n", 0, {"-- No sections found --"}},
        {"spaces in header", "[  v3_ca  ]\n", "[v3_ca]\n", 1, {"v3_ca"}},
        {"tabs, VT, FF", "[\t\v\fname \t]\n", "[name]\n", 1, {"name"}},
        {"inside a value and a comment", "[ s ]\nk = [ x ] # [ y ]\n", "[s]\nk = [x] # [y]\n", 3, {"s"}},
        {"empty brackets counted, not listed", "[]\n[   ]\n[b]\n", "[]\n[]\n[b]\n", 3, {"b"}},
        {"empty file", "", "", 0, {"-- No sections found --"}},
        // A stray "[" must not pull the next line's header into the comment.
        {"bracket across a line end", "# list [\n[ req ]\n", "# list [\n[req]\n", 1, {"req"}},
        {"unclosed bracket ends the scan", "[ a ]\n# [ open\nk = v\n", "[a]\n# [ open\nk = v\n", 1, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "in.cnf";
        WriteTestFile(path, c.input);
        // A stale name shows that loading replaces the list rather than appending to it.
        app.cnfSectionNames = {"stale"};
        ASSERT_TRUE(LoadCnfIntoEditor(path.c_str()));
        EXPECT_EQ(app.cnfEditorText, c.text);
        // Right after loading, the list holds one entry per counted bracket pair, before
        // ListCnfSections narrows it.
        EXPECT_EQ(app.cnfSectionNames.size(), c.count);
        EXPECT_EQ(app.statusText, path + " loaded (" + std::to_string(c.count) + " sections)");
        EXPECT_EQ(app.statusLevel, kStatusInfo);
        ListCnfSections(app.cnfEditorText);
        EXPECT_EQ(app.cnfSectionNames, c.listed);
    }
}

TEST_F(CnfLoadTest, MissingFileReportsInEditorAndStatus) {
    app.cnfEditorText = "previous";
    // The path passes through a directory that does not exist; the message must repeat it as
    // given, not normalised.
    const std::string path = dir / "nope/../missing.cnf";
    EXPECT_FALSE(LoadCnfIntoEditor(path.c_str()));
    EXPECT_EQ(app.cnfEditorText, "# Failed to open file: " + path);
    EXPECT_EQ(app.statusText, app.cnfEditorText);
    EXPECT_EQ(app.statusLevel, kStatusError);
    // After a failed load the list stays empty until a listing turns it into the placeholder,
    // which also becomes the selection.
    EXPECT_TRUE(app.cnfSectionNames.empty());
    ListCnfSections(app.cnfEditorText);
    EXPECT_EQ(app.cnfSectionNames, Names{"-- No sections found --"});
    EXPECT_EQ(app.selectedSection, "-- No sections found --");
}

TEST_F(CnfLoadTest, LargeFileWithEarlyUnclosedBracketLoads) {
    // A backtracking pattern overflows the stack on a long bracketed run; this must load.
    std::string text = "# [ unclosed\n";
    while (text.size() < 200 * 1024) text += "key_" + std::to_string(text.size()) + " = value\n";
    text += "[ tail ]\n";
    const std::string path = dir / "big.cnf";
    WriteTestFile(path, text);
    ASSERT_TRUE(LoadCnfIntoEditor(path.c_str()));
    // Only "[ tail ]" loses its two blanks, so the size drops by exactly 2 and the early unclosed
    // bracket leaves everything else unchanged.
    EXPECT_EQ(app.cnfEditorText.size(), text.size() - 2);
    ListCnfSections(app.cnfEditorText);
    EXPECT_EQ(app.cnfSectionNames, Names{"tail"});

    // Many "[" before one distant "]" on one long line.
    const std::string brackets = std::string(100000, '[') + "\n]";
    // The brackets never pair within one line, so this text loads unchanged.
    WriteTestFile(path, brackets);
    ASSERT_TRUE(LoadCnfIntoEditor(path.c_str()));
    EXPECT_EQ(app.cnfEditorText, brackets);
}

TEST_F(CnfLoadTest, ListSectionsTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string selected;
        Names listed;
        std::string selectedAfter;
    };
    // A missing or empty selection falls back to the first listed name; names compare
    // case-sensitively, and blanks before a header are allowed.
    const Case cases[] = {
        {"duplicates kept in order", "[a]\n[b]\n[ a ]\n", "a", {"a", "b", "a"}, "a"},
        {"kept when not first", "[a]\nk=v\n  [b]  \n", "b", {"a", "b"}, "b"},
        {"replaced when missing", "[a]\n[b]\n", "zz", {"a", "b"}, "a"},
        {"case-sensitive", "[V3_CA]\n[v3_req]\n", "v3_ca", {"V3_CA", "v3_req"}, "V3_CA"},
        {"empty brackets are no section", "[]\n[  ]\n[x]\n", "x", {"x"}, "x"},
        // OpenSSL reads a header up to its "]": a comment or other text after it does not change that.
        {"header with a comment", "[x] # c\n[y]#c\n [z] tail\n", "y", {"x", "y", "z"}, "y"},
        {"a \"#\" before the \"]\" leaves it unclosed", "[x # c]\n[y]\n", "x", {"y"}, "y"},
        {"CR before LF is trimmed", "[x]\r\n", "x", {"x"}, "x"},
        {"empty text", "", "a", {"-- No sections found --"}, "-- No sections found --"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.selectedSection = c.selected;
        ListCnfSections(c.text);
        EXPECT_EQ(app.cnfSectionNames, c.listed);
        EXPECT_EQ(app.selectedSection, c.selectedAfter);
    }
}

TEST_F(CnfLoadTest, ShippedTemplates) {
    struct Case {
        const char* file;
        const char* section;
        bool ca;
    };
    const Case cases[] = {
        {"v3_tls.cnf", "v3_req", false},
        {"v3_email.cnf", "v3_email", false},
        {"v3_codesign.cnf", "v3_codesign", false},
        {"v3_ca_tls.cnf", "v3_ca_tls", true},
        {"v3_ca_tls.cnf", "v3_tls", false},
        {"v3_ca_email.cnf", "v3_ca_email", true},
        {"v3_ca_email.cnf", "v3_email", false},
        {"v3_ca_codesign.cnf", "v3_ca_codesign", true},
        {"v3_ca_codesign.cnf", "v3_codesign", false},
        {"config.cnf", "v3_ca", true},
        {"config.cnf", "v3_req", false},
        {"config.cnf", "v3_email", false},
        {"config.cnf", "v3_codesign", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.section);
        // CERTAVO_BIN_DIR comes from the build; each template must parse with NCONF_load, which
        // reports the failing line number in line.
        const std::string path = std::string(CERTAVO_BIN_DIR) + "/extensions/" + c.file;
        ConfPtr conf(NCONF_new(nullptr));
        long line = 0;
        ASSERT_EQ(NCONF_load(conf.get(), path.c_str(), &line), 1) << "line " << line;

        const std::string text = ReadTestFile(path);
        // Templates use LF line endings only and carry no subjectAltName.
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find("subjectAltName"), std::string::npos);
        // An openssl_conf line would change the library's set-up (v3_tls.cnf is the process's OPENSSL_CONF).
        EXPECT_EQ(("\n" + text).find("\nopenssl_conf"), std::string::npos);
        ASSERT_TRUE(LoadCnfIntoEditor(path.c_str()));
        // An empty selection forces the fallback, which picks the first listed name.
        app.selectedSection = "";
        ListCnfSections(app.cnfEditorText);
        bool found = false;
        for (const auto& name : app.cnfSectionNames) found = found || name == c.section;
        EXPECT_TRUE(found);
        // A fallback selection lands on the file's main extension section, never on [req].
        EXPECT_EQ(app.selectedSection.rfind("v3_", 0), 0u) << app.selectedSection;

        const std::string cert = dir / "t.pem";
        // Issues a throwaway self-signed P-256 certificate with the section's extensions; the key
        // goes to /dev/null and stderr is merged into the output.
        ASSERT_EQ(RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=t"
                             " -keyout /dev/null -out '" +
                             cert + "' -config '" + path + "' -extensions " + c.section + " 2>&1"),
                  0);
        std::string out;
        ASSERT_EQ(RunCommand("openssl x509 -in '" + cert + "' -noout -text", &out), 0);
        // CA sections must set CA:TRUE and carry no Extended Key Usage, end-entity sections set
        // CA:FALSE and carry one, and every section needs Key Usage and a Subject Key Identifier.
        EXPECT_NE(out.find(c.ca ? "CA:TRUE" : "CA:FALSE"), std::string::npos) << out;
        EXPECT_NE(out.find("X509v3 Key Usage"), std::string::npos);
        EXPECT_NE(out.find("X509v3 Subject Key Identifier"), std::string::npos);
        EXPECT_EQ(out.find("Extended Key Usage") != std::string::npos, !c.ca);
    }
}

}  // namespace
