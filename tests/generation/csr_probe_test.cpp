// The probe program end to end, with the openssl tool reading what it leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "generation/oracle.h"
#include "settings/kinds.h"

namespace {

const std::string kProbe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_csr_probe";
const std::string kTlsTemplate = std::string(CERTAVO_SOURCE_DIR) + "/extensions/v3_tls.cnf";

bool HasText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Standard output only: a sanitizer build reports on standard error.
int Probe(const std::string& args, std::string* out) { return RunCommand(ShellQuote(kProbe) + " " + args, out); }

TEST(CsrProbe, RequestFlowFromTheBuiltCommand) {
    struct Case {
        int keyType;
        const char* san;
        int exitCode;
        const char* shown;  // a line of the printed transcript or status
    };
    const Case cases[] = {
        {kKeyEc, "DNS:a.example,IP:192.0.2.1", 0, "CSR generated: csr.csr"},
        {kKeyEd448, "", 0, "CSR generated."},
        {kKeyX25519, "", 1, "CSR: the selected key type is key-exchange-only"},
        {kKeyEc, "dirName:x", 1, "CSR: invalid SAN syntax. Use e.g. DNS:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(keyTypeProps[c.keyType].name);
        TempDir dir;
        std::string out;
        EXPECT_EQ(Probe("request " + ShellQuote(dir.path()) + " " + ShellQuote(kTlsTemplate) + " " +
                            std::to_string(c.keyType) + " " + ShellQuote(c.san),
                        &out),
                  c.exitCode)
            << out;
        EXPECT_TRUE(HasText(out, c.shown)) << out;
        EXPECT_EQ(Exists(dir / "csr.csr"), c.exitCode == 0);
        if (c.exitCode != 0) continue;
        const std::string text = OpensslOut("req -in " + ShellQuote(dir / "csr.csr") + " -noout -verify -text");
        EXPECT_TRUE(HasText(text, "verify OK")) << text;
        EXPECT_TRUE(HasText(text, "CN = www.example.com")) << text;
        if (c.san[0] != '\0') {
            EXPECT_TRUE(HasText(text, "DNS:a.example, IP Address:192.0.2.1")) << text;
        }
    }
}

TEST(CsrProbe, NameConstraintsAndStorage) {
    TempDir dir;
    WriteTestFile(dir / "min.cnf", "[req]\ndistinguished_name = dn\n[dn]\n");
    const std::string req =
        "req -config " + ShellQuote(dir / "min.cnf") + " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 ";
    ASSERT_EQ(Openssl(req + "-x509 -keyout " + ShellQuote(dir / "cakey.pem") +
                      " -subj /CN=CA -addext basicConstraints=critical,CA:TRUE"
                      " -addext nameConstraints=critical,permitted\\;DNS:good.com -out " +
                      ShellQuote(dir / "ca.pem")),
              0);
    ASSERT_EQ(Openssl(req + "-x509 -keyout " + ShellQuote(dir / "leafkey.pem") +
                      " -subj /CN=leaf -addext subjectAltName=DNS:evil.com -out " + ShellQuote(dir / "leaf.pem")),
              0);
    std::string out;
    EXPECT_EQ(Probe("nc " + ShellQuote(dir / "leaf.pem") + " " + ShellQuote(dir / "ca.pem"), &out), 1);
    EXPECT_EQ(out,
              "REFUSED by the CA's Name Constraints (permitted-subtree violation): offending name(s): DNS:evil.com. CA "
              "permits: DNS:good.com; excludes: (none).\n");
    EXPECT_EQ(Probe("nc " + ShellQuote(dir / "ca.pem") + " " + ShellQuote(dir / "leaf.pem"), &out), 0);
    EXPECT_EQ(out, "OK\n");
    EXPECT_EQ(Probe("nc " + ShellQuote(dir / "missing.pem") + " " + ShellQuote(dir / "ca.pem"), &out), 2);

    EXPECT_EQ(Probe("store " + ShellQuote(dir.path()) + " " + ShellQuote(dir / "cakey.pem") + " " +
                        ShellQuote(dir / "ca.pem") + " ca-pw",
                    &out),
              0)
        << out;
    EXPECT_EQ(FileMode(dir / "demoCA/private/cakey.pem"), 0600);
    EXPECT_EQ(Openssl("pkey -noout -in " + ShellQuote(dir / "demoCA/private/cakey.pem") + " -passin pass:ca-pw"), 0);
    EXPECT_EQ(Openssl("x509 -noout -in " + ShellQuote(dir / "demoCA/cacert.pem")), 0);
}

}  // namespace
