#include "ca/register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/ca_fixtures.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

class RegisterTest : public ::testing::Test {
protected:
    void SetUp() override {
        caKey = MakeKey("EC");
        CertParams ca;
        ca.subject = "/CN=Register CA";
        ca.isCa = true;
        caCert = MakeCert(ca, caKey.get(), nullptr, nullptr);
        leafKey = MakeKey("EC");
        base = tmp / "demoCA";
        fs::create_directories(base);
    }
    X509Ptr Leaf(const CertParams& params) { return MakeCert(params, leafKey.get(), caCert.get(), caKey.get()); }

    TempDir tmp;
    std::string base;
    EvpPkeyPtr caKey, leafKey;
    X509Ptr caCert;
};

struct LineCase {
    const char* name;
    std::vector<unsigned char> serial;
    std::string notAfter;
    std::string subject;
    std::string before;  // index.txt before; "<none>" for a missing file
    std::string expected;
    std::string serialText;
};

TEST_F(RegisterTest, IndexLineBytes) {
    const std::string old = "V\t300101000000Z\t\tA1\tunknown\t/CN=old";
    const std::vector<LineCase> cases = {
        {"serial 4096",
         {0x10, 0x00},
         "300101120000Z",
         "/CN=leaf",
         "",
         "V\t300101120000Z\t\t1000\tunknown\t/CN=leaf\n",
         "1000"},
        {"leading zero byte",
         {0x00, 0x8A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
         "300101120000Z",
         "/CN=leaf",
         "",
         "V\t300101120000Z\t\t8A0102030405060708090A0B0C0D0E\tunknown\t/CN=leaf\n",
         "8A0102030405060708090A0B0C0D0E"},
        {"expiry 2049",
         {0x01},
         "491231235959Z",
         "/C=US/O=Org/CN=host",
         "",
         "V\t491231235959Z\t\t01\tunknown\t/C=US/O=Org/CN=host\n",
         "01"},
        {"expiry 2050",
         {0x01},
         "20500101000000Z",
         "/CN=host",
         "",
         "V\t20500101000000Z\t\t01\tunknown\t/CN=host\n",
         "01"},
        {"missing index.txt",
         {0x10, 0x00},
         "300101120000Z",
         "/CN=leaf",
         "<none>",
         "V\t300101120000Z\t\t1000\tunknown\t/CN=leaf\n",
         "1000"},
        {"existing lines kept",
         {0x10, 0x01},
         "300101120000Z",
         "/CN=leaf",
         old + "\n",
         old + "\nV\t300101120000Z\t\t1001\tunknown\t/CN=leaf\n",
         "1001"},
        {"no final LF",
         {0x10, 0x01},
         "300101120000Z",
         "/CN=leaf",
         old,
         old + "\nV\t300101120000Z\t\t1001\tunknown\t/CN=leaf\n",
         "1001"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base);
        if (c.before != "<none>") WriteTestFile(base + "/index.txt", c.before);
        CertParams params;
        params.serial = c.serial;
        params.notAfter = c.notAfter;
        params.subject = c.subject;
        X509Ptr cert = Leaf(params);
        app.statusText = "untouched";
        testing::internal::CaptureStdout();
        ASSERT_TRUE(RegisterIssuedCertificate(cert.get(), base));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadTestFile(base + "/index.txt"), c.expected);
        EXPECT_EQ(app.statusText, "untouched");
        const std::string& serialText = c.serialText;
        EXPECT_EQ(ReadTestFile(base + "/newcerts/" + serialText + ".pem"), CertToPem(cert.get()));
        EXPECT_EQ(
            out, "[demoCA] Registered issued certificate with serial " + serialText + " into " + base + "/index.txt\n");
    }
}

TEST_F(RegisterTest, SameSerialTwiceAppendsTwoLinesAndKeepsTheLaterCopy) {
    CertParams first;
    first.subject = "/CN=first";
    first.notAfter = "300101120000Z";
    CertParams second = first;
    second.subject = "/CN=second";
    X509Ptr a = Leaf(first), b = Leaf(second);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RegisterIssuedCertificate(a.get(), base));
    ASSERT_TRUE(RegisterIssuedCertificate(b.get(), base));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadTestFile(base + "/index.txt"),
              "V\t300101120000Z\t\t1000\tunknown\t/CN=first\nV\t300101120000Z\t\t1000\tunknown\t/CN=second\n");
    EXPECT_EQ(ReadTestFile(base + "/newcerts/1000.pem"), CertToPem(b.get()));
}

TEST_F(RegisterTest, BlockedDirectoryIsReportedOnTheConsoleOnly) {
    WriteTestFile(base + "/newcerts", "a file in the way");
    CertParams params;
    X509Ptr cert = Leaf(params);
    app.statusText = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RegisterIssuedCertificate(cert.get(), base));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[demoCA] CA directory structure missing or invalid: " + base + "\n");
    EXPECT_EQ(app.statusText, "untouched");
    EXPECT_FALSE(fs::exists(base + "/index.txt"));
}

TEST_F(RegisterTest, FailedAppendLeavesTheDatabaseAsItWas) {
    std::string before;
    for (int i = 0; i < 60; ++i) before += "V\t300101000000Z\t\t" + std::to_string(100 + i) + "\tunknown\t/CN=pad\n";
    WriteTestFile(base + "/index.txt", before);
    CertParams params;
    X509Ptr cert = Leaf(params);
    ASSERT_LT(CertToPem(cert.get()).size(), before.size());
    testing::internal::CaptureStderr();
    {
        FileSizeLimit limit(before.size() + 10);  // the copy fits, the new line does not
        EXPECT_FALSE(RegisterIssuedCertificate(cert.get(), base));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[demoCA] Failed to append to index.txt: " + base + "/index.txt\n");
    EXPECT_EQ(ReadTestFile(base + "/index.txt"), before);
}

}  // namespace
