// The CA flows end to end, as the window runs them: command builder, internal runner, pipeline, openssl oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "generation/oracle.h"
#include "support/ca_fixtures.h"

namespace {

const std::string kProbe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_ca_flow";
const std::string kCnf = std::string(CERTAVO_SOURCE_DIR) + "/extensions/v3_ca_tls.cnf";

int Probe(const TempDir& dir, const std::string& keyType, const std::string& modeAndOptions, std::string& out) {
    return RunCommand(ShellQuote(kProbe) + " " + ShellQuote(dir.path()) + " " + ShellQuote(kCnf) + " " + keyType + " " +
                          modeAndOptions + " 2>&1",
                      &out);
}

// The file the chain's "openssl req -new" writes, as the transcript's command line names it; "" for none.
std::string RequestNamedByTheText(const std::string& transcript) {
    const std::size_t command = transcript.find("openssl req -new -key ");
    const std::size_t out = command == std::string::npos ? command : transcript.find(" -out \"", command);
    if (out == std::string::npos) return "";
    const std::size_t start = out + 7;
    return transcript.substr(start, transcript.find('"', start) - start);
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

// After `openssl ca` issued serial 1000, the same number typed into the form ("4096", "0x1000") once wrote a
// second "V ... 1000" line and replaced openssl's newcerts/1000.pem, and every later `openssl ca` failed.
TEST(CaFlowProbe, SerialThatOpensslCaIssuedIsRefusedAndTheDatabaseStaysUsable) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(Probe(dir, "1", "new-ca", out), 0) << out;
    const std::string cnf = ca_test::WriteOpenSslCaConfig(dir / "demoCA");
    const std::string ca = "ca -batch -notext -config " + ShellQuote(cnf);
    ASSERT_EQ(Openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                      ShellQuote(dir / "x.key") + " -subj /CN=issued.by.openssl -out " + ShellQuote(dir / "x.csr")),
              0);
    ASSERT_EQ(Openssl(ca + " -in " + ShellQuote(dir / "x.csr") + " -out " + ShellQuote(dir / "x.pem"), &out), 0) << out;
    const std::string index = ReadTestFile(dir / "demoCA/index.txt");
    const std::string copy = ReadTestFile(dir / "demoCA/newcerts/1000.pem");
    ASSERT_NE(index.find("\t1000\tunknown\t/CN=issued.by.openssl"), std::string::npos) << index;

    for (const char* run : {"existing-ee --serial 4096", "external --csr x.csr --serial 0x1000"}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Probe(dir, "1", run, out), 1) << out;
        EXPECT_NE(out.find("Serial 1000 (hex) is already in demoCA/index.txt; choose another serial number."),
                  std::string::npos)
            << out;
        for (const char* written : {"cert.crt", "private.key", "cert.csr"})
            EXPECT_FALSE(Exists(dir / written)) << written;
        EXPECT_EQ(ReadTestFile(dir / "demoCA/index.txt"), index);
        EXPECT_EQ(ReadTestFile(dir / "demoCA/newcerts/1000.pem"), copy);
    }
    // `openssl ca -status` exits 1 even when it finds the serial: its output is the answer.
    Openssl(ca + " -status 1000", &out);
    EXPECT_NE(out.find("1000=Valid"), std::string::npos) << out;
    // A free serial is still issued, and openssl ca goes on numbering after it.
    ASSERT_EQ(Probe(dir, "1", "existing-ee --serial 4097", out), 0) << out;
    Openssl(ca + " -status 1001", &out);
    EXPECT_NE(out.find("1001=Valid"), std::string::npos) << out;
    EXPECT_EQ(Openssl(ca + " -gencrl -out " + ShellQuote(dir / "crl.pem"), &out), 0) << out;
}

// DSA with the initial digest, SHA-512: OpenSSL 3.0 signs but cannot verify it, so nothing may be written.
TEST(CaFlowProbe, DsaWithSha512IsRefusedBeforeAnyCaFile) {
    for (const char* mode : {"new-ca", "new-ca-ee"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        std::string out;
        EXPECT_EQ(Probe(dir, "2", mode, out), 1) << out;
        EXPECT_NE(out.find("OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a "
                           "DSA key."),
                  std::string::npos)
            << out;
        for (const char* written : {"rootCA.key", "rootCA.crt", "private.key", "cert.crt", "cert.csr",
                                    "demoCA/cacert.pem", "demoCA/private/cakey.pem"})
            EXPECT_FALSE(Exists(dir / written)) << written;
    }
}

// The end-entity key file a link to the CA key the run signs with, or to the workspace CA's key: the run once
// wrote the new key there, reported success, and that CA certificate lost its key.
TEST(CaFlowProbe, EndEntityKeyLinkedToTheCaKeyIsRefusedAndTheCaKeyKept) {
    struct Target {
        const char* key;
        const char* cert;
    };
    for (const Target& target :
         {Target{"rootCA.key", "rootCA.crt"}, {"demoCA/private/cakey.pem", "demoCA/cacert.pem"}}) {
        SCOPED_TRACE(target.key);
        TempDir dir;
        std::string out;
        ASSERT_EQ(Probe(dir, "1", "new-ca", out), 0) << out;
        const std::string caKey = ReadTestFile(dir / target.key), caCert = ReadTestFile(dir / target.cert);
        ASSERT_EQ(RunCommand("ln -s " + std::string(target.key) + " " + ShellQuote(dir / "private.key")), 0);
        EXPECT_NE(Probe(dir, "1", "existing-ee", out), 0) << out;
        EXPECT_NE(out.find("status (2): Output files collide: private.key"), std::string::npos) << out;
        EXPECT_EQ(ReadTestFile(dir / target.key), caKey);
        EXPECT_EQ(ReadTestFile(dir / target.cert), caCert);
        EXPECT_EQ(OpensslOut("x509 -in " + ShellQuote(dir / target.cert) + " -noout -pubkey"),
                  OpensslOut("pkey -in " + ShellQuote(dir / target.key) + " -passin pass: -pubout"));
        EXPECT_FALSE(Exists(dir / "cert.crt"));
        EXPECT_FALSE(Exists(dir / "cert.csr"));
    }
}

// A request of the request flow (csr.csr with its key) waits for an external CA. The next CA-signed end-entity run
// once wrote its internal request over it, while its command text (preview, History) said -out "cert.csr".
TEST(CaFlowProbe, PendingRequestStaysAndTheInternalRequestIsTheFileTheTextNames) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(Probe(dir, "1", "request", out), 0) << out;
    ASSERT_EQ(Openssl("req -verify -noout -in " + ShellQuote(dir / "csr.csr")), 0);
    const std::string pending = ReadTestFile(dir / "csr.csr");
    ASSERT_EQ(Probe(dir, "1", "new-ca", out), 0) << out;
    for (const char* run : {"new-ca-ee", "existing-ee"}) {
        SCOPED_TRACE(run);
        ASSERT_EQ(Probe(dir, "1", run, out), 0) << out;
        EXPECT_EQ(ReadTestFile(dir / "csr.csr"), pending);
        const std::string request = RequestNamedByTheText(out);
        EXPECT_EQ(request, "cert.csr") << out;
        std::string verified;
        EXPECT_EQ(Openssl("req -verify -noout -in " + ShellQuote(dir / request), &verified), 0) << verified;
    }
    // "Delete CSR after signing" removes the request the run wrote, the one the text's "del" names.
    ASSERT_EQ(Probe(dir, "1", "existing-ee --delete-csr", out), 0) << out;
    EXPECT_NE(out.find(" && del \"cert.csr\""), std::string::npos) << out;
    EXPECT_FALSE(Exists(dir / "cert.csr"));
    EXPECT_EQ(ReadTestFile(dir / "csr.csr"), pending);
}

}  // namespace
