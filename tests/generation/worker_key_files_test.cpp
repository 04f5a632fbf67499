// Every worker that reads a key file reads it as the inspectors read files: a link to /dev/zero, a FIFO and a file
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

constexpr unsigned kSecondsAllowed = 20;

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
// 2.1 GB of memory; a FIFO blocked for ever).
TEST_F(WorkerKeyFiles, ExistingCaFlowRefusesTheCaKeyFileAtOnce) {
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_ca_flow";
    const std::string cnf = std::string(CERTAVO_SOURCE_DIR) + "/extensions/v3_ca_tls.cnf";
    const std::string flow = ShellQuote(probe) + " " + ShellQuote(dir.path()) + " " + ShellQuote(cnf) + " 1 ";
    std::string out;
    ASSERT_EQ(RunCommand(flow + "new-ca --ca-password pw 2>&1", &out), 0) << out;
    for (const char* key : {"zero.key", "fifo.key", "big.key"}) {
        SCOPED_TRACE(key);
        fs::remove(dir / "rootCA.key");
        fs::create_symlink(dir / (std::string("keys/") + key), dir / "rootCA.key");
        const std::string said = InChild([&] {
            std::string text;
            return RunCommand(flow + "existing-ee --ca-password pw 2>&1", &text) == 0 ? "ran: " + text : text;
        });
        const std::string tail = std::string(key) == "big.key" ? " is larger than the 8 MiB limit" : "";
        EXPECT_NE(said.find("Failed to open CA key: rootCA.key" + tail), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(dir / "cert.crt"));
    }
}

}  // namespace
