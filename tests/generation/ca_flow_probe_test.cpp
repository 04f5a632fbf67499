// The CA flows end to end, as the window runs them: command builder, internal runner, pipeline, openssl oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "generation/oracle.h"

namespace {

const std::string kProbe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_ca_flow";
const std::string kCnf = std::string(CERTAVO_SOURCE_DIR) + "/extensions/v3_ca_tls.cnf";

int Probe(const TempDir& dir, const std::string& keyType, const std::string& modeAndOptions, std::string& out) {
    return RunCommand(ShellQuote(kProbe) + " " + ShellQuote(dir.path()) + " " + ShellQuote(kCnf) + " " + keyType + " " +
                          modeAndOptions + " 2>&1",
                      &out);
}

TEST(CaFlowProbe, NewCaThenEndEntityAndExternalRequestUnderIt) {
    for (const char* keyType : {"1", "6"}) {
        SCOPED_TRACE(keyType);
        TempDir dir;
        std::string out;
        ASSERT_EQ(Probe(dir, keyType, "new-ca --ca-password capw", out), 0) << out;
        EXPECT_NE(out.find("status (3): CA certificate generated (CA-only)."), std::string::npos) << out;
        EXPECT_EQ(FileMode(dir / "rootCA.key"), 0600);
        EXPECT_EQ(FileMode(dir / "demoCA/private/cakey.pem"), 0600);
        EXPECT_NE(Openssl("pkey -in " + ShellQuote(dir / "rootCA.key") + " -passin pass: -noout"), 0);

        ASSERT_EQ(Probe(dir, keyType, "existing-ee --ca-password capw", out), 0) << out;
        EXPECT_EQ(
            Openssl("verify -CAfile " + ShellQuote(dir / "rootCA.crt") + " " + ShellQuote(dir / "cert.crt"), &out), 0)
            << out;

        ASSERT_EQ(
            Openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + ShellQuote(dir / "x.key") +
                    " -subj /CN=ext.example -addext extendedKeyUsage=serverAuth -out " + ShellQuote(dir / "x.csr")),
            0);
        ASSERT_EQ(Probe(dir, keyType, "external --csr x.csr --ca-password capw", out), 0) << out;
        EXPECT_NE(out.find("EKU from CSR (subset honoured)"), std::string::npos) << out;
        EXPECT_EQ(
            Openssl("verify -CAfile " + ShellQuote(dir / "rootCA.crt") + " " + ShellQuote(dir / "cert.crt"), &out), 0)
            << out;
        const std::string index = ReadTestFile(dir / "demoCA/index.txt");
        EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 2) << index;
    }
}

}  // namespace
