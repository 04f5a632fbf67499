// What the section editor saves, the openssl tool reads: the applied table's extensions end up in a
// certificate, and the sections around the edited one still load.
#include <gtest/gtest.h>
#include <openssl/conf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cnf/cnf_load.h"
#include "cnf/section_table.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "support/app_reset.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/ossl_ptr.h"
#include "util/text.h"

namespace {

class SectionTableOpensslCli : public ::testing::Test {
protected:
    void SetUp() override { ResetAppState(); }
    void TearDown() override { ResetAppState(); }

    // The three extensions of a certificate made with -extensions section, as `openssl x509 -ext` prints them
    // (in the order the section lists them).
    std::string ExtensionsFrom(const std::string& cnf, const std::string& section) {
        const std::string cert = dir / (section + ".crt");
        const CommandOutput made = Capture(
            "openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
            " -subj /CN=x -config " +
            ShellQuote(cnf) + " -extensions " + section + " -keyout " + ShellQuote(dir / "k.pem") + " -out " +
            ShellQuote(cert) + " 2>&1");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return Capture("openssl x509 -noout -in " + ShellQuote(cert) +
                       " -ext keyUsage,extendedKeyUsage,subjectAltName 2>&1")
            .output;
    }
    // openssl req loads the whole configuration: it fails on any value that names a key not defined before it.
    CommandOutput RequestWith(const std::string& cnf) {
        return Capture("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=x -config " +
                       ShellQuote(cnf) + " -keyout " + ShellQuote(dir / "k.pem") + " -out " +
                       ShellQuote(dir / "r.csr") + " 2>&1");
    }
    TempDir dir;
};

// The keys of each section as libcrypto reads the file, in the file's order.
std::vector<std::string> KeysAsOpensslReads(const std::string& path, const std::string& section) {
    ConfPtr conf(NCONF_new(nullptr));
    long line = 0;
    if (NCONF_load(conf.get(), path.c_str(), &line) != 1) return {"(does not load, line " + std::to_string(line) + ")"};
    std::vector<std::string> keys;
    STACK_OF(CONF_VALUE)* values = NCONF_get_section(conf.get(), section.c_str());
    for (int i = 0; values != nullptr && i < sk_CONF_VALUE_num(values); ++i)
        keys.push_back(sk_CONF_VALUE_value(values, i)->name);
    return keys;
}

// The keys of the section's block in text, in order.
std::vector<std::string> KeysInText(const std::string& text, const std::string& header) {
    std::vector<std::string> keys;
    std::size_t at = text.find("\n" + header);
    if (at == std::string::npos) return keys;
    at = text.find('\n', at + 1);
    while (at != std::string::npos && at + 1 < text.size() && text[at + 1] != '[') {
        const std::size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '#') keys.push_back(Trim(line.substr(0, eq)));
        at = end;
    }
    return keys;
}

TEST_F(SectionTableOpensslCli, AppliedTableIsWhatTheCertificateCarries) {
    WriteTestFile(dir / "in.cnf", ReadTestFile(std::string(CERTAVO_BIN_DIR) + "/extensions/v3_tls.cnf"));
    ASSERT_TRUE(LoadCnfIntoEditor((dir / "in.cnf").c_str()));
    ListCnfSections(app.cnfEditorText);
    ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, "v3_req"));
    app.cnfSectionTable.erase("authorityKeyIdentifier");
    app.cnfSectionTable["keyUsage"] = "critical, digitalSignature";
    app.cnfSectionTable["extendedKeyUsage"] = "clientAuth";
    app.cnfSectionTable["subjectAltName"] = "DNS:a.example.com, DNS:b.example.com";
    ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, "v3_req"));
    const std::string saved = dir / "saved.cnf";
    ASSERT_TRUE(WriteTextFile(app.cnfEditorText, saved.c_str()));

    // keyUsage stood before extendedKeyUsage in the file, and the new subjectAltName comes after them.
    EXPECT_EQ(ExtensionsFrom(saved, "v3_req"),
              "X509v3 Key Usage: critical\n    Digital Signature\n"
              "X509v3 Extended Key Usage: \n    TLS Web Client Authentication\n"
              "X509v3 Subject Alternative Name: \n    DNS:a.example.com, DNS:b.example.com\n");
    // [req] after the edited block: its distinguished_name section still drives a request.
    const CommandOutput req =
        Capture("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -config " + ShellQuote(saved) +
                " -keyout " + ShellQuote(dir / "k2.pem") + " -subj /CN=y -out " + ShellQuote(dir / "r.csr") + " 2>&1");
    EXPECT_EQ(req.exitCode, 0) << req.output;
}

TEST_F(SectionTableOpensslCli, EmptySectionAndIndentedNextHeader) {
    // An empty section gets what is added to its empty table; the indented header after it survives.
    WriteTestFile(dir / "in.cnf", "[ leaf ]\n\n  [ next ]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\n");
    ASSERT_TRUE(LoadCnfIntoEditor((dir / "in.cnf").c_str()));
    ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, "leaf"));
    EXPECT_TRUE(app.cnfSectionTable.empty());
    app.cnfSectionTable["keyUsage"] = "keyEncipherment";
    ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, "leaf"));
    const std::string saved = dir / "saved.cnf";
    ASSERT_TRUE(WriteTextFile(app.cnfEditorText, saved.c_str()));

    EXPECT_EQ(ExtensionsFrom(saved, "leaf"), "X509v3 Key Usage: \n    Key Encipherment\n");
    EXPECT_EQ(ExtensionsFrom(saved, "next"), "X509v3 Key Usage: \n    Digital Signature\n");
}

// Debian's own openssl.cnf: values that name earlier keys of their section ("certs = $dir/certs"), headers with
// a comment after them ("[insta] # CMP using Insta Demo CA") and an empty [openssl_init] whose keys would be
// read as module names. Every section loaded and applied unchanged, then saved, still loads.
TEST_F(SectionTableOpensslCli, SystemConfigSurvivesEverySectionAppliedUnchanged) {
    std::string opensslDir = OpensslOut("version -d");
    const std::size_t open = opensslDir.find('"'), close = opensslDir.rfind('"');
    ASSERT_NE(open, close) << opensslDir;
    const std::string system = opensslDir.substr(open + 1, close - open - 1) + "/openssl.cnf";
    const std::string original = ReadTestFile(system);
    ASSERT_FALSE(original.empty()) << system;
    const std::string copy = dir / "real.cnf";
    WriteTestFile(copy, original);
    const CommandOutput before = RequestWith(copy);
    ASSERT_EQ(before.exitCode, 0) << "the system's own configuration does not load: " << before.output;

    ASSERT_TRUE(LoadCnfIntoEditor(copy.c_str()));
    ListCnfSections(app.cnfEditorText);
    const std::vector<std::string> sections = app.cnfSectionNames;
    for (const char* expected : {"CA_default", "tsa_config1", "insta", "pbm", "signature", "openssl_init"})
        EXPECT_NE(std::find(sections.begin(), sections.end(), expected), sections.end()) << expected;
    for (const std::string& section : sections) {
        SCOPED_TRACE(section);
        ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, section));
        std::vector<std::string> tableKeys;
        for (const auto& entry : app.cnfSectionTable) tableKeys.push_back(entry.first);
        std::vector<std::string> fileKeys = KeysAsOpensslReads(system, section);
        std::sort(fileKeys.begin(), fileKeys.end());
        EXPECT_EQ(tableKeys, fileKeys) << "the table holds the section's own keys, as OpenSSL reads them";
        ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, section));
        ASSERT_TRUE(WriteTextFile(app.cnfEditorText, copy.c_str()));
        EXPECT_EQ(app.statusText, copy + " Saved.");
        const CommandOutput after = RequestWith(copy);
        EXPECT_EQ(after.exitCode, 0) << after.output;
        EXPECT_EQ(KeysAsOpensslReads(copy, section), KeysAsOpensslReads(system, section)) << "keys kept in order";
    }

    // An edit stays where its key stood; a new key follows the file's keys.
    ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, "CA_default"));
    app.cnfSectionTable["default_days"] = "730";
    app.cnfSectionTable["unique_subject"] = "no";
    ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, "CA_default"));
    ASSERT_TRUE(WriteTextFile(app.cnfEditorText, copy.c_str()));
    EXPECT_EQ(app.statusText, copy + " Saved.");
    EXPECT_EQ(RequestWith(copy).exitCode, 0);
    std::vector<std::string> expectedKeys = KeysAsOpensslReads(system, "CA_default");
    expectedKeys.push_back("unique_subject");
    EXPECT_EQ(KeysAsOpensslReads(copy, "CA_default"), expectedKeys);
    EXPECT_EQ(KeysInText(ReadTestFile(copy), "[CA_default]"), expectedKeys);
    EXPECT_NE(ReadTestFile(copy).find("\ndefault_days = 730\n"), std::string::npos);

    // A value that names a key the section no longer has: saved, and the status says it does not load, as
    // openssl finds.
    ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, "CA_default"));
    app.cnfSectionTable.erase("dir");
    ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, "CA_default"));
    ASSERT_TRUE(WriteTextFile(app.cnfEditorText, copy.c_str()));
    EXPECT_EQ(app.statusText.rfind(copy + " Saved. Warning: this configuration text does not load: variable has no "
                                          "value (line ",
                                   0),
              0u)
        << app.statusText;
    EXPECT_EQ(app.statusLevel, kStatusWarning);
    EXPECT_NE(RequestWith(copy).exitCode, 0);
}

}  // namespace
