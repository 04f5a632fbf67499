// The CA directory against the real "openssl ca", "openssl crl" and "openssl verify", in both directions.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <string>

#include "ca/ca_directory.h"
#include "ca/register.h"
#include "ca/revocation.h"
#include "generation/crl.h"
#include "settings/app_state.h"
#include "support/ca_fixtures.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

// Each test gets a fresh temporary demoCA tree from InitCaDirectory, an "openssl ca" config
// written for that tree, and the global app state pointed at the same directory. Both tools
// therefore read and write one index, serial file and crlnumber.
class CaOracle : public ::testing::Test {
protected:
    void SetUp() override {
        base = tmp / "demoCA";
        ASSERT_TRUE(InitCaDirectory(base));
        config = WriteOpenSslCaConfig(base);
        app.caBaseDir = base;
        // The CA keys these tests create are unencrypted ("-nodes"), so the password is left
        // empty.
        app.caPassword[0] = '\0';
    }
    // A CA made by "openssl req -x509" at the places the layout names.
    void MakeOpensslCa() {
        // The critical CA:TRUE and cRLSign key usage matter: "openssl verify -crl_check" only
        // accepts a CRL signed by an issuer allowed to sign CRLs.
        ShellRun r = Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                           ShellQuote(base + "/private/cakey.pem") + " -out " + ShellQuote(base + "/cacert.pem") +
                           " -subj '/CN=Oracle CA' -days 30 -addext basicConstraints=critical,CA:TRUE"
                           " -addext keyUsage=critical,keyCertSign,cRLSign");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Every "openssl ca" call goes through the written config, so it uses the layout under base
    // rather than a default location.
    ShellRun Ca(const std::string& args) { return Shell("openssl ca -config " + ShellQuote(config) + " " + args); }
    // Issues a certificate for cn with "openssl ca"; returns its path.
    std::string OpensslIssue(const std::string& cn) {
        const std::string key = tmp / (cn + ".key"), csr = tmp / (cn + ".csr"), pem = tmp / (cn + ".pem");
        ShellRun req = Shell("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                             ShellQuote(key) + " -out " + ShellQuote(csr) + " -subj " + ShellQuote("/CN=" + cn));
        EXPECT_EQ(req.exitCode, 0) << req.output;
        // "-batch" skips the prompts and "-notext" writes bare PEM. The serial comes from the
        // layout's serial file, so the first two issues get 1000 and 1001.
        ShellRun ca = Ca("-batch -notext -days 30 -in " + ShellQuote(csr) + " -out " + ShellQuote(pem));
        EXPECT_EQ(ca.exitCode, 0) << ca.output;
        return pem;
    }
    // Returns only the text output. A revoked leaf's output contains "certificate revoked", and a
    // good one is exactly "<path>: OK".
    std::string Verify(const std::string& leaf) {
        return Shell("openssl verify -crl_check -CAfile " + ShellQuote(base + "/cacert.pem") + " -CRLfile " +
                     ShellQuote(base + "/crl/crl.pem") + " " + ShellQuote(leaf))
            .output;
    }
    // Runs a generator with its stderr captured and thrown away, returning only its success flag.
    bool Quiet(bool (*fn)(const char*, int), const char* digest, int days) {
        testing::internal::CaptureStderr();
        bool ok = fn(digest, days);
        testing::internal::GetCapturedStderr();
        return ok;
    }

    TempDir tmp;
    std::string base, config;
};

// A fresh crlnumber holds hex 1000, which "openssl crl -text" prints in decimal as 4096. After one
// -gencrl the file must hold 1001.
TEST_F(CaOracle, OpensslCaAcceptsTheFreshLayout) {
    MakeOpensslCa();
    ShellRun r = Ca("-gencrl -out " + ShellQuote(tmp / "openssl-crl.pem"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ShellRun text = Shell("openssl crl -in " + ShellQuote(tmp / "openssl-crl.pem") + " -noout -text");
    // openssl prints the CRL number on the line after its label, indented, so the match includes
    // that line break and padding.
    EXPECT_NE(text.output.find("CRL Number: \n                4096"), std::string::npos) << text.output;
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1001\n");
}

// Listing labels have the form "[status] serial - subject", and revoked entries gain "(revoked)".
TEST_F(CaOracle, ListingShowsWhatOpensslCaIssuedAndRevoked) {
    MakeOpensslCa();
    const std::string leaf = OpensslIssue("issued.example");
    const std::string other = OpensslIssue("second.example");
    LoadIndexCertificates();
    ASSERT_EQ(app.indexEntries.size(), 2u) << ReadTestFile(base + "/index.txt");
    EXPECT_EQ(app.indexEntries[0].label, "[V] 1000 - /CN=issued.example");
    EXPECT_EQ(app.indexEntries[1].label, "[V] 1001 - /CN=second.example");

    ShellRun revoke = Ca("-revoke " + ShellQuote(base + "/newcerts/1000.pem"));
    ASSERT_EQ(revoke.exitCode, 0) << revoke.output;
    ShellRun reason = Ca("-revoke " + ShellQuote(base + "/newcerts/1001.pem") + " -crl_reason keyCompromise");
    ASSERT_EQ(reason.exitCode, 0) << reason.output;
    LoadIndexCertificates();
    ASSERT_EQ(app.indexEntries.size(), 2u);
    EXPECT_EQ(app.indexEntries[0].label, "[R] 1000 (revoked) - /CN=issued.example");
    EXPECT_EQ(app.indexEntries[1].label, "[R] 1001 (revoked) - /CN=second.example");

    // The line with a reason ("date,keyCompromise") is in our CRL too.
    ASSERT_TRUE(Quiet(GenerateCrl, "sha256", 7));
    // The status text names the output path, crl/crl.pem, which is the file Verify passes to
    // "-CRLfile".
    EXPECT_EQ(app.statusText, "CRL generated successfully: " + base + "/crl/crl.pem");
    EXPECT_NE(Verify(leaf).find("certificate revoked"), std::string::npos);
    EXPECT_NE(Verify(other).find("certificate revoked"), std::string::npos);
}

// This is the reverse direction: a CA, registrations, a revocation and a CRL made by our code must
// all be read correctly by openssl.
TEST_F(CaOracle, OpensslCaReadsOurRegisterRevocationAndCrl) {
    const TestCa ca = WriteNewCa(base, "/CN=Certavo Oracle CA");

    EvpPkeyPtr leafKey = MakeKey("EC");
    CertParams revokedSpec, validSpec;
    revokedSpec.subject = "/CN=revoked.example";
    // Serial bytes 0x2A 0x3B become the hex text 2A3B, the form "openssl ca -status" takes and
    // prints.
    revokedSpec.serial = {0x2A, 0x3B};
    validSpec.subject = "/CN=valid.example";
    validSpec.serial = {0x2A, 0x3C};
    X509Ptr revoked = MakeCert(revokedSpec, leafKey.get(), ca.cert.get(), ca.key.get());
    X509Ptr valid = MakeCert(validSpec, leafKey.get(), ca.cert.get(), ca.key.get());
    // Registration writes a console line on stdout; it is captured only to keep the test output
    // quiet.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RegisterIssuedCertificate(revoked.get(), base));
    ASSERT_TRUE(RegisterIssuedCertificate(valid.get(), base));
    testing::internal::GetCapturedStdout();

    EXPECT_NE(Ca("-status 2A3B").output.find("2A3B=Valid (V)"), std::string::npos);
    // The lower-case argument must still match the upper-case record, as the next status check
    // shows.
    ASSERT_TRUE(RevokeCertificate("2a3b"));
    EXPECT_NE(Ca("-status 2A3B").output.find("2A3B=Revoked (R)"), std::string::npos);
    EXPECT_NE(Ca("-status 2A3C").output.find("2A3C=Valid (V)"), std::string::npos);

    // openssl builds its own CRL from our index, proving it parses the revoked line we wrote.
    ShellRun gencrl = Ca("-gencrl -out " + ShellQuote(tmp / "openssl-crl.pem"));
    ASSERT_EQ(gencrl.exitCode, 0) << gencrl.output;
    ShellRun theirs = Shell("openssl crl -in " + ShellQuote(tmp / "openssl-crl.pem") + " -noout -text");
    EXPECT_NE(theirs.output.find("Serial Number: 2A3B"), std::string::npos) << theirs.output;

    // openssl's -gencrl above used number 1000 (4096) and left 1001 in crlnumber, so our CRL must
    // carry 4097.
    ASSERT_TRUE(Quiet(GenerateCrl, "sha384", 7));
    ShellRun ours = Shell("openssl crl -in " + ShellQuote(base + "/crl/crl.pem") + " -noout -text");
    // "Version 2 (0x1)" is a v2 CRL, the version that can hold the CRL number extension.
    EXPECT_NE(ours.output.find("Version 2 (0x1)"), std::string::npos);
    EXPECT_NE(ours.output.find("CRL Number: \n                4097"), std::string::npos) << ours.output;
    EXPECT_NE(ours.output.find("Serial Number: 2A3B"), std::string::npos);
    EXPECT_EQ(ours.output.find("Serial Number: 2A3C"), std::string::npos);
    // With "-CAfile", "openssl crl" checks our CRL's signature against cacert.pem and prints
    // "verify OK".
    ShellRun check = Shell("openssl crl -in " + ShellQuote(base + "/crl/crl.pem") + " -CAfile " +
                           ShellQuote(base + "/cacert.pem") + " -noout");
    EXPECT_NE(check.output.find("verify OK"), std::string::npos) << check.output;

    const std::string revokedPem = tmp / "revoked.pem", validPem = tmp / "valid.pem";
    // openssl verify reads leaves from files, so both certificates are written out as PEM first.
    WriteTestFile(revokedPem, CertToPem(revoked.get()));
    WriteTestFile(validPem, CertToPem(valid.get()));
    EXPECT_NE(Verify(revokedPem).find("certificate revoked"), std::string::npos) << Verify(revokedPem);
    // The unrevoked serial must not be flagged, so the output must be exactly a clean OK line.
    EXPECT_EQ(Verify(validPem), validPem + ": OK\n");
}

}  // namespace
