// What the section editor saves, the openssl tool reads: the applied table's extensions end up in a
// certificate, and the sections around the edited one still load.
#include <gtest/gtest.h>

#include <string>

#include "cnf/cnf_load.h"
#include "cnf/section_table.h"
#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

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
    TempDir dir;
};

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

    EXPECT_EQ(ExtensionsFrom(saved, "v3_req"),
              "X509v3 Extended Key Usage: \n    TLS Web Client Authentication\n"
              "X509v3 Key Usage: critical\n    Digital Signature\n"
              "X509v3 Subject Alternative Name: \n    DNS:a.example.com, DNS:b.example.com\n");
    // [req] after the edited block: its distinguished_name section still drives a request.
    const CommandOutput req =
        Capture("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -config " + ShellQuote(saved) +
                " -keyout " + ShellQuote(dir / "k2.pem") + " -subj /CN=y -out " + ShellQuote(dir / "r.csr") + " 2>&1");
    EXPECT_EQ(req.exitCode, 0) << req.output;
}

TEST_F(SectionTableOpensslCli, EmptySectionAndIndentedNextHeader) {
    // An empty section seeded with the defaults, edited, then applied; the indented header after it survives.
    WriteTestFile(dir / "in.cnf", "[ leaf ]\n\n  [ next ]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\n");
    ASSERT_TRUE(LoadCnfIntoEditor((dir / "in.cnf").c_str()));
    ASSERT_TRUE(LoadCnfSectionTable(app.cnfEditorText, "leaf"));
    app.cnfSectionTable["keyUsage"] = "keyEncipherment";
    ASSERT_TRUE(ApplySectionToCnfText(app.cnfEditorText, "leaf"));
    const std::string saved = dir / "saved.cnf";
    ASSERT_TRUE(WriteTextFile(app.cnfEditorText, saved.c_str()));

    EXPECT_EQ(ExtensionsFrom(saved, "leaf"),
              "X509v3 Extended Key Usage: \n    TLS Web Server Authentication\n"
              "X509v3 Key Usage: \n    Key Encipherment\n"
              "X509v3 Subject Alternative Name: \n    DNS:example.com\n");
    EXPECT_EQ(ExtensionsFrom(saved, "next"), "X509v3 Key Usage: \n    Digital Signature\n");
}

}  // namespace
