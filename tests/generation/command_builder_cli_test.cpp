// The built chains run through the real openssl tool (bash, in a temp folder): the text is openssl syntax
// apart from the password mask and the Windows del/copy parts, which are the only things changed here.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "generation/command_builder.h"
#include "generation/runner.h"
#include "generation/subject_line.h"
#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/text_copy.h"

namespace {

const char* const kPassword = "test-pw";
const char* const kSubject = "/C=DE/O=Oracle Org/CN=oracle.example";
const char* const kOracleCnf =
    "[ v3_oracle ]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\nsubjectAltName = DNS:oracle.example\n"
    "[ v3_ca_tls ]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always,issuer\n";

// The chain as a shell runs it: the mask becomes the test password, del and copy /b are dropped.
std::string ForShell(const std::string& chain) {
    std::string text = chain;
    for (std::size_t at; (at = text.find("pass:********")) != std::string::npos;)
        text.replace(at, 13, std::string("pass:") + kPassword);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t next = text.find(" && ", start);
        parts.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
        if (next == std::string::npos) break;
        start = next + 4;
    }
    std::string out;
    for (const std::string& part : parts) {
        if (part.rfind("del ", 0) == 0 || part.rfind("copy /b ", 0) == 0) continue;
        out += (out.empty() ? "" : " && ") + part;
    }
    return out;
}

class CommandBuilderOpensslCli : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        WriteTestFile(dir / "oracle.cnf", kOracleCnf);
        CopyBounded(app.cnfFilename, "oracle.cnf");
        CopyBounded(app.caCnfFilename, "oracle.cnf");
        app.selectedSection = "v3_oracle";
        CopyBounded(app.subject, kSubject);
        app.rsaKeyBits = 2048;
        app.dsaBits = 2048;
        app.selectedCurveIndex = 0;
        app.certValidityDays = 30;
        app.caValidityDays = 60;
    }
    static void SetCertType(int type) {
        app.certType = type;
        RecomputeCertTypeFlags(app);
    }
    // Runs the built chain in the temp folder; stdout and stderr come back in out.
    int RunChain(const std::string& chain, std::string* out) {
        return RunCommand("cd " + ShellQuote(dir.path()) + " && bash -c " + ShellQuote(ForShell(chain)) + " 2>&1", out);
    }
    std::string Tool(const std::string& args, int expected = 0) {
        std::string out;
        EXPECT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && openssl " + args + " 2>&1", &out), expected)
            << args << out;
        return out;
    }
    TempDir dir;
};

TEST_F(CommandBuilderOpensslCli, SelfSignedChainsRun) {
    struct Row {
        const char* name;
        int keyType;
        bool pkcs8;
        int format;
    };
    const Row rows[] = {
        {"RSA genrsa", 0, false, 0}, {"RSA genpkey", 0, true, 0}, {"EC", 1, false, 0},
        {"DSA", 2, false, 0},        {"Ed25519", 6, false, 0},    {"Ed448", 7, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        app.keyType = row.keyType;
        app.exportAsPkcs8 = row.pkcs8;
        app.selectedFormat = row.format;
        app.pfxEnabled = true;
        app.flattenToPem = true;
        app.selectedHashAlgo = row.keyType == 2 ? 1 : 3;
        CopyBounded(app.certSerialNumber, "4660");
        const std::string chain = BuildOpensslCommand(0, app.subject, "/CN=unused");
        ASSERT_FALSE(chain.empty()) << app.statusText;
        std::string out;
        ASSERT_EQ(RunChain(chain, &out), 0) << ForShell(chain) << "\n" << out;

        Tool("pkey -noout -in private.key");
        const std::string cert = app.certFilename;
        EXPECT_EQ(cert, row.format == 1 ? "cert.cer" : "cert.crt");
        const std::string shown = Tool("x509 -noout -subject -serial -ext subjectAltName,basicConstraints -in " + cert +
                                       (row.format == 1 ? " -inform DER" : "") + " -nameopt RFC2253");
        EXPECT_NE(shown.find("subject=CN=oracle.example,O=Oracle Org,C=DE"), std::string::npos) << shown;
        EXPECT_NE(shown.find("serial=1234"), std::string::npos) << shown;  // 4660 decimal
        EXPECT_NE(shown.find("DNS:oracle.example"), std::string::npos) << shown;
        EXPECT_NE(shown.find("CA:FALSE"), std::string::npos) << shown;
        Tool(std::string("pkcs12 -info -noout -passin pass:") + kPassword + " -in cert.pfx");

        // The same state run in-process gives the same subject, serial and extensions.
        TempDir inProcess;
        CopyBounded(app.cnfFilename, dir / "oracle.cnf");
        CopyBounded(app.keyFilename, inProcess / "private.key");
        CopyBounded(app.pubKeyFilename, inProcess / "public.key");
        CopyBounded(app.certFilename, inProcess / cert);
        CopyBounded(app.pfxFilename, inProcess / "cert.pfx");
        CopyBounded(app.pfxPassword, kPassword);
        RecomputeKeyFlags(app);
        RecomputeCertTypeFlags(app);
        runnerWorkers = DefaultRunnerWorkers();
        RunInternalCommand(chain);
        ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText << "\n" << app.outputText;
        EXPECT_EQ(Tool("x509 -noout -subject -serial -ext subjectAltName,basicConstraints -in " + (inProcess / cert) +
                       (row.format == 1 ? " -inform DER" : "") + " -nameopt RFC2253"),
                  shown);
        for (const char* file : {"private.key", "cert.crt", "cert.cer", "cert.pfx", "dsaparam.pem"})
            std::remove((dir / file).c_str());
    }
}

// Keys that only agree keys get no certificate command: the chain writes the key files and nothing else.
TEST_F(CommandBuilderOpensslCli, KeyAgreementChainsRun) {
    struct Row {
        const char* name;
        int keyType;
        bool ffdheGroup;
        std::vector<const char*> keyFiles;  // read with "openssl pkey -noout" (-pubin for public keys)
    };
    const Row rows[] = {
        {"DH, parameter file", 3, false, {"private.key"}},
        {"DH, named group", 3, true, {"private.key"}},
        {"X25519", 4, false, {"private.key", "public.key"}},
        {"X448", 5, false, {"private.key", "public.key"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        app.keyType = row.keyType;
        app.FFDHEgroup = row.ffdheGroup;
        app.dhBits = 1024;  // the tool's parameter generation time grows fast with the size
        const std::string chain = BuildOpensslCommand(0, app.subject, "/CN=unused");
        ASSERT_FALSE(chain.empty()) << app.statusText;
        EXPECT_EQ(chain.find("req -x509"), std::string::npos) << chain;
        std::string out;
        ASSERT_EQ(RunChain(chain, &out), 0) << ForShell(chain) << "\n" << out;
        for (const char* file : row.keyFiles)
            Tool(std::string("pkey -noout ") + (std::string(file) == "public.key" ? "-pubin " : "") + "-in " + file);
        if (row.keyType == 3) Tool("pkeyparam -noout -in DHparams.key");
        EXPECT_FALSE(FileExists(dir / "cert.crt"));
        for (const char* file : {"private.key", "public.key", "DHparams.key"}) std::remove((dir / file).c_str());
    }
}

// openssl req reads -subj as Latin-1 unless told -utf8; the in-process run writes UTF-8.
TEST_F(CommandBuilderOpensslCli, NonAsciiSubjectMeansTheSameInBothRuns) {
    const char* const subject = "/O=M\xc3\xbcller/CN=t";
    CopyBounded(app.subject, subject);
    app.keyType = 1;
    const std::string chain = BuildOpensslCommand(0, subject, "/CN=unused");
    ASSERT_FALSE(chain.empty()) << app.statusText;
    std::string out;
    ASSERT_EQ(RunChain(chain, &out), 0) << ForShell(chain) << "\n" << out;
    const std::string nameopt = " -noout -subject -nameopt RFC2253,-esc_msb -in ";
    const std::string shown = Tool("x509" + nameopt + "cert.crt");
    EXPECT_NE(shown.find("subject=CN=t,O=M\xc3\xbcller"), std::string::npos) << shown;

    TempDir inProcess;
    CopyBounded(app.cnfFilename, dir / "oracle.cnf");
    CopyBounded(app.keyFilename, inProcess / "private.key");
    CopyBounded(app.certFilename, inProcess / "cert.crt");
    RecomputeKeyFlags(app);
    RecomputeCertTypeFlags(app);
    runnerWorkers = DefaultRunnerWorkers();
    RunInternalCommand(chain);
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText << "\n" << app.outputText;
    EXPECT_EQ(Tool("x509" + nameopt + (inProcess / "cert.crt")), shown);
}

// A "/" or "+" in a field is part of its value: the chain run by openssl and the same form run in-process
// both give the one O, OU and L typed, and no second CN.
TEST_F(CommandBuilderOpensslCli, FieldValuesWithSlashesMeanTheSameInBothRuns) {
    const std::string subject = "/C=KW/L=" + EscapeSubjectValue("AT&T / R+D") + "/O=" +
                                EscapeSubjectValue("Vesk/CN=other.example") + "/OU=" + EscapeSubjectValue("R/D") +
                                "/CN=h.example";
    const std::string caSubject = "/O=" + EscapeSubjectValue("AT&T / R+D") + "/CN=" + EscapeSubjectValue("Root/CA");
    const std::string eeName =
        "subject=\n"
        "    countryName               = KW\n"
        "    localityName              = AT&T / R+D\n"
        "    organizationName          = Vesk/CN=other.example\n"
        "    organizationalUnitName    = R/D\n"
        "    commonName                = h.example\n";
    const std::string caName =
        "subject=\n"
        "    organizationName          = AT&T / R+D\n"
        "    commonName                = Root/CA\n";
    struct Output {
        const char* tool;  // x509 or req
        const char* file;
        const std::string& subject;
    };
    const struct {
        const char* name;
        int certType;
        std::vector<Output> outputs;
    } cases[] = {
        {"self-signed", 0, {{"x509", "cert.crt", eeName}}},
        {"new CA with an end entity", 3, {{"x509", "cert.crt", eeName}, {"x509", "rootCA.crt", caName}}},
        {"request", 6, {{"req", "csr.csr", eeName}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetCertType(c.certType);
        app.keyType = 1;
        app.csrNewKey = true;
        if (c.certType == 3) {
            app.selectedSection = "v3_ca_tls";
            app.eeSection = "v3_oracle";
        }
        CopyBounded(app.cnfFilename, dir / "oracle.cnf");
        CopyBounded(app.caCnfFilename, dir / "oracle.cnf");
        CopyBounded(app.subject, subject);
        CopyBounded(app.caSubject, caSubject);
        const std::string chain = BuildOpensslCommand(c.certType, app.subject, app.caSubject);
        ASSERT_FALSE(chain.empty()) << app.statusText;
        TempDir shellRun;
        const CommandOutput ran = Shell("cd " + ShellQuote(shellRun.path()) + " && bash -c " + ShellQuote(ForShell(chain)));
        ASSERT_EQ(ran.exitCode, 0) << ForShell(chain) << "\n" << ran.output;

        TempDir inProcess;
        {
            ScopedChdir in(inProcess.path());
            RecomputeKeyFlags(app);
            runnerWorkers = DefaultRunnerWorkers();
            RunInternalCommand(chain);
        }
        ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText << "\n" << app.outputText;
        for (const Output& out : c.outputs) {
            SCOPED_TRACE(out.file);
            for (const TempDir* folder : {&shellRun, &inProcess})
                EXPECT_EQ(OpensslOut(std::string(out.tool) + " -noout -subject -nameopt multiline -in " +
                                     ShellQuote(*folder / out.file)),
                          out.subject);
        }
    }
}

TEST_F(CommandBuilderOpensslCli, CaAndRequestChainsRun) {
    SetCertType(3);
    app.selectedSection = "v3_ca_tls";
    app.eeSection = "v3_oracle";
    app.keyType = 1;
    std::string chain = BuildOpensslCommand(3, kSubject, "/CN=Oracle Root");
    ASSERT_FALSE(chain.empty()) << app.statusText;
    std::string out;
    ASSERT_EQ(RunChain(chain, &out), 0) << ForShell(chain) << "\n" << out;
    const std::string verified = Tool("verify -CAfile rootCA.crt cert.crt");
    EXPECT_NE(verified.find("cert.crt: OK"), std::string::npos) << verified;
    EXPECT_NE(Tool("x509 -noout -ext basicConstraints -in rootCA.crt").find("CA:TRUE"), std::string::npos);

    SetUp();
    SetCertType(6);
    app.csrNewKey = true;
    app.keyType = 6;
    CopyBounded(app.keyFilename, "req.key");
    CopyBounded(app.csrSanEntries, "DNS:req.example, IP:192.0.2.1");
    chain = BuildOpensslCommand(6, kSubject, "");
    ASSERT_FALSE(chain.empty()) << app.statusText;
    ASSERT_EQ(RunChain(chain, &out), 0) << ForShell(chain) << "\n" << out;
    const std::string request = Tool("req -verify -noout -text -in csr.csr");
    EXPECT_NE(request.find("DNS:req.example, IP Address:192.0.2.1"), std::string::npos) << request;
}

}  // namespace
