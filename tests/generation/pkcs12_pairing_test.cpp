/*
 * Tests BuildPfxFromKeyAndCert, which pairs a private key with its returned certificate and an
 * optional chain into a password-protected PKCS#12 file. The fixture uses the openssl command-line
 * tool to make fresh keys and certificates in a temporary folder for each test. Inspect reads each
 * built file back with the same tool. The cases check the status text and level set in app, the
 * file mode, bag counts, friendly names and bag encryption. They also check that each failure
 * gives an exact message, leaves no new file, keeps any older file and empties the OpenSSL error
 * queue.
 */
#include "generation/pkcs12_pairing.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/cert_fixtures.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/text_copy.h"

namespace {

// CERTAVO_SOURCE_DIR is a compile-time define, so fixtures are read from the source tree rather
// than the build folder.
const std::string kFixtures = std::string(CERTAVO_SOURCE_DIR) + "/tests/fixtures/pairing/";

// Single quotes keep paths with spaces as one shell word in the RunCommand strings.
std::string Sh(const std::string& path) { return "'" + path + "'"; }

// The search resumes one character after each hit, so overlapping matches count: "aa" in "aaa"
// gives 2.
int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Key, its certificate, another key's certificate and a three-certificate chain, made once per test.
class Pkcs12Pairing : public ::testing::Test {
protected:
    // Every certificate is self-signed for 30 days with -nodes, so key.pem is unencrypted.
    // other.pem carries an EC key unrelated to key.pem, which the mismatch case relies on.
    // chain.der holds only c0, so a DER chain yields one chain certificate while chain.pem yields
    // three.
    void SetUp() override {
        ResetAppState();
        const std::string self = "openssl req -x509 -days 30 -nodes -subj ";
        ASSERT_EQ(RunCommand(self + "/CN=ee -newkey rsa:2048 -keyout " + Sh(dir / "key.pem") + " -out " +
                             Sh(dir / "cert.pem") + " 2>/dev/null"),
                  0);
        ASSERT_EQ(RunCommand("openssl x509 -in " + Sh(dir / "cert.pem") + " -outform DER -out " + Sh(dir / "cert.der")),
                  0);
        ASSERT_EQ(RunCommand(self + "/CN=other -newkey ec -pkeyopt ec_paramgen_curve:P-256 -keyout " +
                             Sh(dir / "other.key") + " -out " + Sh(dir / "other.pem") + " 2>/dev/null"),
                  0);
        std::string chain;
        for (int i = 0; i < 3; ++i) {
            const std::string c = dir / ("c" + std::to_string(i) + ".pem");
            ASSERT_EQ(RunCommand(self + "/CN=chain" + std::to_string(i) +
                                 " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -keyout /dev/null -out " + Sh(c) +
                                 " 2>/dev/null"),
                      0);
            chain += ReadTestFile(c);
        }
        WriteTestFile(dir / "chain.pem", chain);
        ASSERT_EQ(RunCommand("openssl x509 -in " + Sh(dir / "c0.pem") + " -outform DER -out " + Sh(dir / "chain.der")),
                  0);
    }

    // What the openssl tool reads from the file: -info on stderr, the certificates with their bag attributes.
    std::string Inspect(const std::string& pfx, const std::string& password) {
        std::string out;
        EXPECT_EQ(RunCommand("openssl pkcs12 -info -noout -passin pass:" + password + " -in " + Sh(pfx) +
                                 " 2>&1 && openssl pkcs12 -nokeys -passin pass:" + password + " -in " + Sh(pfx),
                             &out),
                  0)
            << out;
        return out;
    }

    // Joining with / gives path strings that the tests pass straight to the builder and to shell
    // commands.
    TempDir dir;
};

TEST_F(Pkcs12Pairing, BuildsWithChainsAndNames) {
    struct Case {
        const char* name;
        std::string cert;
        std::string chain;
        const char* friendly;
        std::string statusTail;
        int certificates;
    };
    // The expected certificate bag count is the returned certificate plus the chain certificates:
    // 1+3=4, 1+1=2 and 1+0=1. An empty friendly name is reported as 'Certificate'.
    const Case cases[] = {
        {"PEM chain of three", dir / "cert.pem", dir / "chain.pem", "My Cert",
         "  [key + certificate + 3 chain certificate(s); friendlyName 'My Cert']", 4},
        {"DER chain", dir / "cert.pem", dir / "chain.der", "",
         "  [key + certificate + 1 chain certificate(s); friendlyName 'Certificate']", 2},
        {"DER returned certificate, no chain", dir / "cert.der", "", "",
         "  [key + certificate; friendlyName 'Certificate']", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting per case stops an earlier case's friendly name leaking into the next.
        ResetAppState();
        CopyBounded(app.pfxFriendlyName, c.friendly);
        const std::string pfx = dir / "out.pfx";
        // Removing the previous output makes the stat and mode checks apply to this run's file
        // only.
        std::remove(pfx.c_str());
        std::string err = "untouched";
        // A stale error is left on the OpenSSL queue, so success must neither fail on it nor write
        // err, which stays "untouched".
        ERR_put_error(ERR_LIB_PEM, 0, 1, __FILE__, __LINE__);  // an older error must not matter
        ASSERT_TRUE(BuildPfxFromKeyAndCert(dir / "key.pem", c.cert, c.chain, pfx, "pw", err)) << app.statusText;
        EXPECT_EQ(err, "untouched");
        EXPECT_EQ(app.statusText, "PFX built -> " + pfx + c.statusTail);
        EXPECT_EQ(app.statusLevel, kStatusSuccess);

        struct stat st;
        ASSERT_EQ(::stat(pfx.c_str(), &st), 0);
        // Only the owner may read or write the built file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string info = Inspect(pfx, "pw");
        EXPECT_EQ(Count(info, "Certificate bag"), c.certificates) << info;
        EXPECT_NE(info.find(std::string("friendlyName: ") + (c.friendly[0] ? c.friendly : "Certificate")),
                  std::string::npos)
            << info;
    }
}

TEST_F(Pkcs12Pairing, KeyAndCertificateBagEncryption) {
    struct Case {
        int nid;
        const char* shows;
    };
    // -1 expects a plain key bag with no PKCS7 encrypted data, so certificates are unencrypted
    // too. 0 expects the default PBES2 with AES-256-CBC, and an explicit NID selects that cipher.
    const Case cases[] = {
        {-1, "Key bag"},
        {0, "Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC"},
        {NID_aes_128_cbc, "Shrouded Keybag: PBES2, PBKDF2, AES-128-CBC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nid);
        // app is not reset inside this loop, so each case sets both ciphers itself.
        app.keyPbeCipherNid = c.nid;
        app.certPbeCipherNid = c.nid;
        std::string err;
        ASSERT_TRUE(BuildPfxFromKeyAndCert(dir / "key.pem", dir / "cert.pem", "", dir / "n.pfx", "pw", err)) << err;
        const std::string info = Inspect(dir / "n.pfx", "pw");
        EXPECT_NE(info.find(c.shows), std::string::npos) << info;
        if (c.nid == -1) {
            EXPECT_EQ(info.find("PKCS7 Encrypted data"), std::string::npos) << info;
        }
    }
}

TEST_F(Pkcs12Pairing, EncryptedKeyFixture) {
    const std::string key = kFixtures + "enc_rsa_key.pem";
    // The fixture key is encrypted with fixture-pw. Its certificate is made here so that it
    // matches the key.
    ASSERT_EQ(RunCommand("openssl req -x509 -days 30 -subj /CN=enc -key " + Sh(key) + " -passin pass:fixture-pw -out " +
                         Sh(dir / "enc.pem") + " 2>/dev/null"),
              0);
    std::string err;
    CopyBounded(app.pkcs8Password, "fixture-pw");
    // The key passphrase comes from app.pkcs8Password, not from the empty PFX password argument.
    EXPECT_TRUE(BuildPfxFromKeyAndCert(key, dir / "enc.pem", "", dir / "enc.pfx", "", err)) << err;

    CopyBounded(app.pkcs8Password, "wrong");
    // A wrong passphrase fails before any output is written and puts the same message into the
    // status text.
    EXPECT_FALSE(BuildPfxFromKeyAndCert(key, dir / "enc.pem", "", dir / "wrong.pfx", "", err));
    EXPECT_EQ(err, "Key: Wrong password, or the key is not encrypted the way expected: " + key +
                       " (check the passphrase; if the key is unencrypted, leave it blank).");
    EXPECT_EQ(app.statusText, err);
    EXPECT_FALSE(FileExists(dir / "wrong.pfx"));
}

TEST_F(Pkcs12Pairing, FailuresWriteNoFile) {
    struct Case {
        const char* name;
        std::string key, cert, chain;
        std::string err;
    };
    const std::string key = dir / "key.pem", cert = dir / "cert.pem";
    WriteTestFile(dir / "empty.pem", "no certificates here\n");
    // Refused before anything is derived; a 2^31-1 count ran for many minutes.
    const std::string costly = dir / "costly.key";
    WriteTestFile(costly, certfix::CostlyKeyPem(certfix::Kdf::kPbkdf2, 2147483647, "pw"));
    // A missing certificate file is reported as neither PEM nor DER, not as an open failure.
    const Case cases[] = {
        {"key asking for unbounded key derivation", costly, cert, "",
         "Key: Key not decrypted: " + costly +
             " asks for too much key-derivation work (PBKDF2 iteration count 2147483647 is above the limit of "
             "5000000)."},
        {"missing key", dir / "none.key", cert, "", "Failed to open private key: " + (dir / "none.key")},
        {"missing certificate", key, dir / "none.crt", "",
         "Returned certificate is neither PEM nor DER: " + (dir / "none.crt")},
        {"certificate of another key", key, dir / "other.pem", "",
         "REFUSED: the certificate does not match the private key (public keys differ). Check that '" +
             (dir / "other.pem") + "' was issued for '" + key + "'."},
        {"missing chain", key, cert, dir / "none.pem", "Failed to open chain file: " + (dir / "none.pem")},
        {"chain without certificates", key, cert, dir / "empty.pem",
         "No certificates found in the chain file: " + (dir / "empty.pem")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pfx = dir / "fail.pfx";
        std::string err;
        EXPECT_FALSE(BuildPfxFromKeyAndCert(c.key, c.cert, c.chain, pfx, "pw", err));
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(app.statusText, c.err);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(FileExists(pfx));
        // Each failure must leave the OpenSSL error queue empty.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(Pkcs12Pairing, CertificateAsKeyNamesTheDecoderError) {
    std::string err;
    const std::string cert = dir / "cert.pem";
    EXPECT_FALSE(BuildPfxFromKeyAndCert(cert, cert, "", dir / "x.pfx", "pw", err));
    // rfind at position 0 is a prefix test: err must begin with this text.
    EXPECT_EQ(err.rfind("Key: Could not read private key: " + cert + " (", 0), 0u) << err;
    EXPECT_NE(err.find("DECODER routines::unsupported"), std::string::npos) << err;
    // Only this read's errors are named.
    EXPECT_EQ(err.find("PEM routines::"), err.find("PEM routines::no start line")) << err;
}

TEST_F(Pkcs12Pairing, FailedWriteKeepsOlderFile) {
    struct Case {
        const char* name;
        std::string pfx;
        bool lockFolder;
    };
    // A file-size limit makes the write fail also for root, who ignores folder modes.
    const Case cases[] = {
        {"read-only folder", dir / "locked/old.pfx", true},
        {"write cut short", dir / "old.pfx", false},
    };
    ::mkdir((dir / "locked").c_str(), 0700);
    // Each case first writes an older file and then checks that a failed build leaves it
    // unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTestFile(c.pfx, "older contents");
        ASSERT_EQ(ReadTestFile(c.pfx), "older contents");
        // The file-size limit is saved so it can be restored straight after the build call.
        struct rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        if (c.lockFolder) {
            ::chmod((dir / "locked").c_str(), 0500);
            // If the folder is still writable after chmod 0500, as for root, the case is skipped
            // because the write would succeed.
            if (::access((dir / "locked").c_str(), W_OK) == 0) continue;  // root ignores folder modes
        } else {
            // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing
            // the test process.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved;
            // A 64-byte cap is expected to be too small for the PFX, so the write is cut short.
            small.rlim_cur = 64;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        std::string err;
        const bool ok = BuildPfxFromKeyAndCert(dir / "key.pem", dir / "cert.pem", "", c.pfx, "pw", err);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "Failed to write PFX: " + c.pfx);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(ReadTestFile(c.pfx), "older contents");
    }
}

}  // namespace
