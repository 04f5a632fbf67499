#include "generation/ca_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/ca_fixtures.h"
#include "util/text_copy.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

// Owner-only must not depend on a strict umask.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

class CaStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        key = MakeKey("EC");
        CertParams params;
        params.subject = "/CN=Storage CA";
        params.isCa = true;
        cert = MakeCert(params, key.get(), nullptr, key.get());
        ASSERT_TRUE(key && cert);
        CopyBounded(app.caPassword, "");
        app.selectedFormat = kFormatPem;
        app.statusText = "before";
        app.statusLevel = kStatusInfo;
        app.pkiReady = false;
    }
    void TearDown() override {
        CopyBounded(app.caPassword, "");
        app.selectedFormat = kFormatPem;
        app.statusText.clear();
    }
    // Loads with exactly this pass phrase ("" for a clear key).
    static bool KeyLoads(const std::string& path, const std::string& pass) {
        return Shell("openssl pkey -noout -in " + ShellQuote(path) + " -passin " + ShellQuote("pass:" + pass))
                   .exitCode == 0;
    }
    static std::string Asn1Parse(const std::string& path) {
        return Shell("openssl asn1parse -in " + ShellQuote(path)).output;
    }
    static std::size_t EntriesIn(const std::string& dir) {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    TempDir tmp;
    EvpPkeyPtr key;
    X509Ptr cert;
    ScopedUmask mask{022};
};

TEST_F(CaStorageTest, WorkspaceCopyWithAndWithoutPassword) {
    struct Case {
        const char* password;
        int format;
    };
    for (const Case& c : {Case{"", kFormatPem}, Case{"ca-secret", kFormatPem}, Case{"ca-secret", kFormatDer}}) {
        SCOPED_TRACE(std::string(c.password) + (c.format == kFormatDer ? " DER form" : ""));
        TempDir dir;
        ScopedChdir cd(dir.path());
        CopyBounded(app.caPassword, c.password);
        app.selectedFormat = c.format;
        ASSERT_TRUE(SaveCaToWorkspace(key.get(), cert.get()));

        const std::string keyPath = dir / "demoCA/private/cakey.pem";
        EXPECT_EQ(FileMode(dir / "demoCA/private"), 0700u);
        EXPECT_EQ(FileMode(keyPath), 0600u);
        const bool encrypted = c.password[0] != '\0';
        EXPECT_EQ(KeyLoads(keyPath, ""), !encrypted);
        if (encrypted) {
            EXPECT_TRUE(KeyLoads(keyPath, c.password));
            const std::string parsed = Asn1Parse(keyPath);
            EXPECT_NE(parsed.find("PBES2"), std::string::npos) << parsed;
            EXPECT_NE(parsed.find("aes-256-cbc"), std::string::npos) << parsed;
        } else {
            EXPECT_EQ(ReadTestFile(keyPath).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
        }
        const std::string certPem = ReadTestFile(dir / "demoCA/cacert.pem");
        EXPECT_EQ(certPem, CertToPem(cert.get()));
        const ShellRun subject = Shell("openssl x509 -noout -subject -in " + ShellQuote(dir / "demoCA/cacert.pem"));
        EXPECT_NE(subject.output.find("CN = Storage CA"), std::string::npos) << subject.output;
        EXPECT_EQ(EntriesIn(dir / "demoCA/private"), 1u);
        EXPECT_EQ(app.statusText, "before");
        EXPECT_FALSE(app.pkiReady);
    }
}

TEST_F(CaStorageTest, ReplacesAnOlderCaOwnerOnly) {
    ScopedChdir cd(tmp.path());
    fs::create_directories("demoCA/private");
    ::chmod("demoCA/private", 0755);
    WriteTestFile("demoCA/private/cakey.pem", "old key");
    ::chmod("demoCA/private/cakey.pem", 0644);
    WriteTestFile("demoCA/cacert.pem", "old cert");
    ASSERT_TRUE(SaveCaToWorkspace(key.get(), cert.get()));
    EXPECT_EQ(FileMode(tmp / "demoCA/private/cakey.pem"), 0600u);
    EXPECT_TRUE(KeyLoads(tmp / "demoCA/private/cakey.pem", ""));
    EXPECT_EQ(ReadTestFile(tmp / "demoCA/cacert.pem"), CertToPem(cert.get()));
}

TEST_F(CaStorageTest, FailedWritesKeepTheOldKey) {
    ScopedChdir cd(tmp.path());
    fs::create_directories("demoCA/private");
    WriteTestFile("demoCA/private/cakey.pem", "old key");
    WriteTestFile("demoCA/cacert.pem", "old cert");
    CopyBounded(app.caPassword, "ca-secret");
    std::string err = "untouched";
    {
        FileSizeLimit limit(64);
        EXPECT_FALSE(SaveCaToWorkspace(key.get(), cert.get()));
        EXPECT_FALSE(WriteEncryptedCaKey(key.get(), "demoCA/private/cakey.pem", err));
    }
    EXPECT_EQ(err, "Failed to write encrypted CA key (PKCS#8): demoCA/private/cakey.pem");
    EXPECT_EQ(ReadTestFile(tmp / "demoCA/private/cakey.pem"), "old key");
    EXPECT_EQ(ReadTestFile(tmp / "demoCA/cacert.pem"), "old cert");
    EXPECT_EQ(EntriesIn(tmp / "demoCA/private"), 1u);  // no temporary file left behind
}

TEST_F(CaStorageTest, NoWorkspaceWhereAFileIsInTheWay) {
    ScopedChdir cd(tmp.path());
    WriteTestFile("demoCA", "not a folder");
    EXPECT_FALSE(SaveCaToWorkspace(key.get(), cert.get()));
    EXPECT_EQ(ReadTestFile(tmp / "demoCA"), "not a folder");
}

TEST_F(CaStorageTest, EncryptedKeyMessages) {
    WriteTestFile(tmp / "file", "in the way");
    struct Case {
        const char* name;
        const char* password;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"empty passphrase", "", tmp / "new/dir/ca.key",
         "Internal: encrypted CA-key write requested with empty passphrase"},
        {"parent is a file", "pw", tmp / "file/ca.key",
         "CA key parent path is not a directory: " + (tmp / "file") + " (a file with that name is in the way)."},
        {"parent below a file", "pw", tmp / "file/sub/ca.key",
         "Failed to create CA key directory " + (tmp / "file/sub") + ": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyBounded(app.caPassword, c.password);
        std::string err = "old";
        EXPECT_FALSE(WriteEncryptedCaKey(key.get(), c.path, err));
        EXPECT_EQ(err, c.message);
    }
    EXPECT_FALSE(fs::exists(tmp / "new"));
    EXPECT_EQ(ReadTestFile(tmp / "file"), "in the way");

    // Not even root may create files in /proc.
    CopyBounded(app.caPassword, "pw");
    std::string err;
    EXPECT_FALSE(WriteEncryptedCaKey(key.get(), "/proc/certavo-ca.key", err));
    const std::string head = "Failed to open CA key file: /proc/certavo-ca.key (";
    EXPECT_EQ(err.rfind(head, 0), 0u) << err;
    EXPECT_GT(err.size(), head.size() + 1);
    EXPECT_EQ(err.back(), ')');
}

TEST_F(CaStorageTest, EncryptedKeyFiles) {
    CopyBounded(app.caPassword, "ca-secret");
    for (const std::string& path : {std::string("bare.key"), tmp / "made/on/the/way/ca.key"}) {
        SCOPED_TRACE(path);
        ScopedChdir cd(tmp.path());
        std::string err = "untouched";
        ASSERT_TRUE(WriteEncryptedCaKey(key.get(), path, err)) << err;
        EXPECT_EQ(err, "untouched");
        const std::string full = path[0] == '/' ? path : tmp / path;
        EXPECT_EQ(FileMode(full), 0600u);
        EXPECT_FALSE(KeyLoads(full, ""));
        EXPECT_TRUE(KeyLoads(full, "ca-secret"));
        const std::string parsed = Asn1Parse(full);
        EXPECT_NE(parsed.find("PBES2"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("aes-256-cbc"), std::string::npos) << parsed;
    }
    EXPECT_EQ(app.statusText, "before");
}

}  // namespace
