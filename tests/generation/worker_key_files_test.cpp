// Every worker that reads a key file (and the certificate, request and number files beside it) reads it as the
// inspectors read files: a link to /dev/zero, a FIFO and a file
// over the size limit are refused at once, each with the worker's own "cannot open" words. Before, /dev/zero was
// read for minutes into gigabytes of memory and a FIFO blocked its open for ever; each case runs in a child with an
// alarm, so such a worker fails the test instead of holding it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "generation/crl.h"
#include "generation/csr_request.h"
#include "generation/external_signing.h"
#include "generation/oracle.h"
#include "generation/pem_bundle.h"
#include "generation/pkcs12_pairing.h"
#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/ca_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSecondsAllowed = 120;

// The worker's message from a child; "did not finish" when the alarm ended it.
std::string InChild(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(kSecondsAllowed);
        const std::string text = work();
        ssize_t ignored = ::write(fds[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "did not finish";
    return out;
}

class WorkerKeyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ca = ca_test::WriteNewCa(dir / "demoCA", "/CN=Key File CA");
        fs::create_directories(dir / "keys");
        ASSERT_EQ(::mkfifo((dir / "keys/fifo.key").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", dir / "keys/zero.key");
        WriteTestFile(dir / "keys/big.key", "");
        fs::resize_file(dir / "keys/big.key", 9u * 1024 * 1024);
        ASSERT_EQ(Openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                          ShellQuote(dir / "x.key") + " -subj /CN=ext -out " + ShellQuote(dir / "x.csr")),
                  0);
        WriteTestFile(dir / "ext.cnf", "[ v3_tls ]\nbasicConstraints = CA:FALSE\n");
    }
    void TearDown() override { ResetAppState(); }

    TempDir dir;
    ca_test::TestCa ca;
};

TEST_F(WorkerKeyFiles, LinkToDevZeroFifoAndHugeFileAreRefusedAtOnce) {
    struct Worker {
        const char* name;
        std::string prefix;  // the worker's words before the path
        std::function<std::string(const std::string& key)> run;
    };
    const std::string caCert = dir / "demoCA/cacert.pem";
    const Worker workers[] = {
        {"request", "Failed to open private key: ",
         [&](const std::string& key) {
             app.csrNewKey = false;
             std::string err;
             GenerateCsrFile(key, dir / "out.csr", "/CN=x", err);
             return err;
         }},
        {"PKCS#12 pairing", "Failed to open private key: ",
         [&](const std::string& key) {
             std::string err;
             BuildPfxFromKeyAndCert(key, caCert, "", dir / "out.p12", "pw", err);
             return err;
         }},
        {"external signing", "Failed to open CA key: ",
         [&](const std::string& key) {
             std::string err;
             SignExternalCsr(dir / "x.csr", caCert, key, dir / "out.crt", "v3_tls", dir / "ext.cnf", 30, err);
             return err;
         }},
        {"CRL", "CRL: Failed to open CA private key at: ",
         [&](const std::string& key) {
             fs::remove(dir / "demoCA/private/cakey.pem");
             fs::create_symlink(key, dir / "demoCA/private/cakey.pem");
             app.caBaseDir = dir / "demoCA";
             GenerateCrl("sha256", 30);
             return app.statusText;
         }},
    };
    struct KeyFile {
        const char* name;
        std::string tail;  // what follows the path
    };
    const KeyFile keys[] = {{"zero.key", ""}, {"fifo.key", ""}, {"big.key", " is larger than the 8 MiB limit"}};
    for (const Worker& w : workers) {
        for (const KeyFile& k : keys) {
            SCOPED_TRACE(std::string(w.name) + " " + k.name);
            const std::string key = dir / (std::string("keys/") + k.name);
            const std::string named = std::string(w.name) == "CRL" ? dir / "demoCA/private/cakey.pem" : key;
            EXPECT_EQ(InChild([&] { return w.run(key); }), w.prefix + named + k.tail);
        }
    }
}

// The other files the workers read: a certificate, a chain, a request or a number file that is a FIFO or a link
// to /dev/zero is refused at once (before, the open or the read waited for ever); a certificate over the size
// limit is named with it.
TEST_F(WorkerKeyFiles, CertificateRequestAndNumberFilesAreRefusedAtOnce) {
    const std::string caCert = dir / "demoCA/cacert.pem";
    const std::string caKey = dir / "demoCA/private/cakey.pem";
    ASSERT_EQ(Openssl("x509 -in " + ShellQuote(caCert) + " -outform DER -out " + ShellQuote(dir / "ca.der")), 0);
    struct Worker {
        const char* name;
        std::string prefix;  // the worker's words before the path
        bool sized;          // read whole, so a huge file is refused naming the limit
        std::function<std::string(const std::string& input)> run;
    };
    const Worker workers[] = {
        {"external signing, CA certificate", "Failed to load CA certificate: ", true,
         [&](const std::string& input) {
             std::string err;
             SignExternalCsr(dir / "x.csr", input, caKey, dir / "out.crt", "v3_tls", dir / "ext.cnf", 30, err);
             return err;
         }},
        {"external signing, request", "", false,
         [&](const std::string& input) {
             std::string err;
             SignExternalCsr(input, caCert, caKey, dir / "out.crt", "v3_tls", dir / "ext.cnf", 30, err);
             return err;
         }},
        {"PKCS#12 pairing, certificate", "Returned certificate is neither PEM nor DER: ", true,
         [&](const std::string& input) {
             std::string err;
             BuildPfxFromKeyAndCert(caKey, input, "", dir / "out.p12", "pw", err);
             return err;
         }},
        {"PKCS#12 pairing, chain", "Failed to open chain file: ", false,
         [&](const std::string& input) {
             std::string err;
             BuildPfxFromKeyAndCert(caKey, caCert, input, dir / "out.p12", "pw", err);
             return err;
         }},
        {"CRL, CA certificate", "CRL: Failed to open CA certificate at: ", true,
         [&](const std::string& input) {
             fs::rename(caCert, dir / "cacert.keep");
             fs::create_symlink(input, caCert);
             app.caBaseDir = dir / "demoCA";
             GenerateCrl("sha256", 30);
             return app.statusText;
         }},
        {"CRL, crlnumber", "", false,
         [&](const std::string& input) {
             fs::remove(dir / "demoCA/crlnumber");
             fs::create_symlink(input, dir / "demoCA/crlnumber");
             app.caBaseDir = dir / "demoCA";
             GenerateCrl("sha256", 30);
             return app.statusText;
         }},
    };
    for (const Worker& w : workers) {
        for (const char* file : {"zero.key", "fifo.key", "big.key"}) {
            SCOPED_TRACE(std::string(w.name) + " " + file);
            const std::string input = dir / (std::string("keys/") + file);
            const std::string said = InChild([&] { return w.run(input); });
            EXPECT_NE(said, "did not finish");
            EXPECT_NE(said, "");
            if (!w.prefix.empty() && std::string(file) != "big.key") EXPECT_EQ(said.rfind(w.prefix, 0), 0u) << said;
            if (w.sized && std::string(file) == "big.key")
                EXPECT_NE(said.find(" is larger than the 8 MiB limit"), std::string::npos) << said;
            EXPECT_FALSE(fs::exists(dir / "out.crt"));
            EXPECT_FALSE(fs::exists(dir / "out.p12"));
            EXPECT_FALSE(fs::exists(dir / "demoCA/crl/crl.pem"));
        }
    }
    // A DER certificate is still taken where it was before.
    std::string err;
    EXPECT_TRUE(BuildPfxFromKeyAndCert(caKey, dir / "ca.der", "", dir / "der.p12", "pw", err)) << err;
}

// The PEM bundle copies the key file as it is: a huge file is refused naming the limit, a FIFO or device at once.
TEST_F(WorkerKeyFiles, PemBundleRefusesWhatIsNoKeyFile) {
    const std::string bundle = dir / "cert_bundle.pem";
    struct Case {
        const char* key;
        std::string err;
    };
    const Case cases[] = {
        {"zero.key", "Failed to write PEM bundle: " + bundle},
        {"fifo.key", "Failed to write PEM bundle: " + bundle},
        {"big.key",
         "Failed to write PEM bundle: " + bundle + " (" + (dir / "keys/big.key") + " is larger than the 8 MiB limit)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(InChild([&] {
                      std::string err;
                      WritePemBundle(dir / (std::string("keys/") + c.key), ca.cert.get(), dir / "cert.crt", err);
                      return err;
                  }),
                  c.err);
        EXPECT_FALSE(fs::exists(bundle));
    }
}

// The CA-signed flow under an existing CA, as the window runs it (`ln -s /dev/zero rootCA.key` took 168 s and
// 2.1 GB of memory; a FIFO blocked for ever), for its key file and then its certificate file.
TEST_F(WorkerKeyFiles, ExistingCaFlowRefusesItsCaKeyAndCertificateFilesAtOnce) {
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_ca_flow";
    const std::string cnf = std::string(CERTAVO_SOURCE_DIR) + "/extensions/v3_ca_tls.cnf";
    const std::string flow = ShellQuote(probe) + " " + ShellQuote(dir.path()) + " " + ShellQuote(cnf) + " 1 ";
    std::string out;
    ASSERT_EQ(RunCommand(flow + "new-ca --ca-password pw 2>&1", &out), 0) << out;
    struct CaFile {
        const char* name;
        const char* words;  // the flow's "cannot open" words before the name
    };
    for (const CaFile& caFile : {CaFile{"rootCA.key", "Failed to open CA key: "},
                                 CaFile{"rootCA.crt", "Failed to read issuer CA certificate: "}}) {
        fs::rename(dir / caFile.name, dir / "keep");
        for (const char* input : {"zero.key", "fifo.key", "big.key"}) {
            SCOPED_TRACE(std::string(caFile.name) + " " + input);
            fs::remove(dir / caFile.name);
            fs::create_symlink(dir / (std::string("keys/") + input), dir / caFile.name);
            const std::string said = InChild([&] {
                std::string text;
                return RunCommand(flow + "existing-ee --ca-password pw 2>&1", &text) == 0 ? "ran: " + text : text;
            });
            const std::string tail = std::string(input) == "big.key" ? " is larger than the 8 MiB limit" : "";
            EXPECT_NE(said.find(caFile.words + std::string(caFile.name) + tail), std::string::npos) << said;
            EXPECT_FALSE(fs::exists(dir / "cert.crt"));
        }
        fs::remove(dir / caFile.name);
        fs::rename(dir / "keep", dir / caFile.name);
    }
}

}  // namespace
