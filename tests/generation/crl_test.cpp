#include "generation/crl.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ca/ca_directory.h"
#include "settings/app_state.h"
#include "support/ca_fixtures.h"
#include "support/cert_fixtures.h"
#include "support/child_process.h"
#include "util/write_targets.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

// What "openssl crl -noout -text" says about a CRL.
struct CrlView {
    bool verified = false;  // "openssl crl -CAfile cacert.pem -noout" said "verify OK"
    std::string text;
    std::string crlNumber;  // "" when there is none
    std::vector<std::string> serials;
    std::vector<std::string> dates;
};

CrlView ReadCrlWithOpenssl(const std::string& caDir) {
    CrlView view;
    const std::string crl = ShellQuote(caDir + "/crl/crl.pem");
    ShellRun verify = Shell("openssl crl -in " + crl + " -CAfile " + ShellQuote(caDir + "/cacert.pem") + " -noout");
    view.verified = verify.exitCode == 0 && verify.output.find("verify OK") != std::string::npos;
    ShellRun text = Shell("openssl crl -in " + crl + " -noout -text");
    view.text = text.output;
    // Text after "marker" up to the end of its line, from position pos on; "" when the marker is not there.
    auto after = [&view](const std::string& marker, std::size_t& pos) {
        pos = view.text.find(marker, pos);
        if (pos == std::string::npos) return std::string();
        pos += marker.size();
        return view.text.substr(pos, view.text.find('\n', pos) - pos);
    };
    std::size_t pos = view.text.find("CRL Number:");
    if (pos != std::string::npos) {
        pos = view.text.find_first_not_of(" \n", view.text.find('\n', pos));
        view.crlNumber = view.text.substr(pos, view.text.find('\n', pos) - pos);
    }
    pos = 0;
    for (;;) {
        const std::string serial = after("Serial Number: ", pos);
        if (pos == std::string::npos) break;
        view.serials.push_back(serial);
        view.dates.push_back(after("Revocation Date: ", pos));
        if (pos == std::string::npos) break;
    }
    return view;
}

// Seconds from thisUpdate to nextUpdate.
long CrlValiditySeconds(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    X509CrlPtr crl(PEM_read_X509_CRL(f.get(), nullptr, nullptr, nullptr));
    int days = 0, secs = 0;
    if (!crl ||
        ASN1_TIME_diff(&days, &secs, X509_CRL_get0_lastUpdate(crl.get()), X509_CRL_get0_nextUpdate(crl.get())) != 1)
        return -1;
    return days * 86400L + secs;
}

class CrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = tmp / "demoCA";
        ASSERT_TRUE(InitCaDirectory(base));
        app.caBaseDir = base;
        app.caPassword[0] = '\0';
        MakeCa("EC", "");
    }
    void TearDown() override { app.caPassword[0] = '\0'; }
    void MakeCa(const std::string& keyType, const std::string& password) {
        caKey = MakeKey(keyType);
        CertParams params;
        params.subject = "/O=Certavo Test/CN=CRL Test CA";
        params.isCa = true;
        caCert = MakeCert(params, caKey.get(), nullptr, nullptr);
        WriteCaFiles(base, caCert.get(), caKey.get(), password);
    }
    std::string CrlPath() const { return base + "/crl/crl.pem"; }
    bool Generate(const char* digest = "sha256", int days = 7) {
        testing::internal::CaptureStderr();
        bool ok = GenerateCrl(digest, days);
        console = testing::internal::GetCapturedStderr();
        return ok;
    }

    TempDir tmp;
    std::string base;
    EvpPkeyPtr caKey;
    X509Ptr caCert;
    std::string console;
};

struct CrlCase {
    const char* name;
    std::function<void(const std::string& base)> prepare;
    std::string status;  // after "<status>: <crl path>"; "{path}" marks where the path goes
    int level;
    std::vector<std::string> serials;
    std::string crlNumber;
    std::string crlNumberAfter;  // "<none>" when the file must not exist
    std::string console;         // a text standard error must contain
};

TEST_F(CrlTest, GenerationTable) {
    const std::string revoked1 = "R\t300101000000Z\t260102030405Z\t1001\tunknown\t/CN=one\n";
    const std::string revoked2 = "R\t300101000000Z\t20260304050607Z\t0A0B\tunknown\t/CN=two\n";
    const std::vector<CrlCase> cases = {
        {"fresh workspace",
         [](const std::string&) {},
         "CRL generated successfully: {path}",
         kStatusInfo,
         {},
         "4096",
         "1001\n",
         ""},
        {"revoked lines in file order",
         [&](const std::string& b) {
             WriteTestFile(b + "/index.txt", revoked2 + "V\t300101000000Z\t\t1000\tunknown\t/CN=valid\n" + revoked1 +
                                                 "E\t200101000000Z\t\t1002\tunknown\t/CN=old\n");
         },
         "CRL generated successfully: {path}",
         kStatusInfo,
         {"0A0B", "1001"},
         "4096",
         "1001\n",
         ""},
        {"serial not hexadecimal",
         [&](const std::string& b) {
             WriteTestFile(b + "/index.txt", revoked1 + "R\t300101000000Z\t260101000000Z\tXYZ\tunknown\t/CN=bad\n");
         },
         "CRL generated with 1 index entry skipped (details on the console): {path}",
         kStatusWarning,
         {"1001"},
         "4096",
         "1001\n",
         "[demoCA] Failed to parse revoked serial: XYZ\n"},
        // Read only as far as its digits go, "10G0" would revoke 0x10, another certificate of the CA.
        {"serial with hex digits and then another character",
         [&](const std::string& b) {
             WriteTestFile(b + "/index.txt", "V\t300101000000Z\t\t0010\tunknown\t/CN=valid\n" + revoked1 +
                                                 "R\t300101000000Z\t260101000000Z\t10G0\tunknown\t/CN=bad\n");
         },
         "CRL generated with 1 index entry skipped (details on the console): {path}",
         kStatusWarning,
         {"1001"},
         "4096",
         "1001\n",
         "[demoCA] Failed to parse revoked serial: 10G0\n"},
        {"empty serial and a short line that is not R",
         [&](const std::string& b) {
             WriteTestFile(b + "/index.txt",
                           "R\t300101000000Z\t260101000000Z\t\tunknown\t/CN=empty\nV\tshort\n" + revoked1);
         },
         "CRL generated with 2 index entries skipped (details on the console): {path}",
         kStatusWarning,
         {"1001"},
         "4096",
         "1001\n",
         ""},
        {"bad revocation date",
         [&](const std::string& b) {
             WriteTestFile(b + "/index.txt", "R\t300101000000Z\t2601\t1003\tunknown\t/CN=d\n");
         },
         "CRL generated with 1 index entry skipped (details on the console): {path}",
         kStatusWarning,
         {},
         "4096",
         "1001\n",
         "[demoCA] ASN1_TIME_set_string_X509() failed for: 2601\n"},
        {"revoked without a date",
         [&](const std::string& b) {
             WriteTestFile(b + "/index.txt", "R\t300101000000Z\t\t1004\tunknown\t/CN=nodate\n" + revoked1);
         },
         "CRL generated with 1 index entry skipped (details on the console): {path}",
         kStatusWarning,
         {"1001"},
         "4096",
         "1001\n",
         "[demoCA] Revoked entry without revocation date: 1004\n"},
        {"date with reason as openssl ca writes it",
         [&](const std::string& b) {
             WriteTestFile(b + "/index.txt", "R\t300101000000Z\t260102030405Z,keyCompromise\t1005\tunknown\t/CN=r\n");
         },
         "CRL generated successfully: {path}",
         kStatusInfo,
         {"1005"},
         "4096",
         "1001\n",
         ""},
        {"no crlnumber",
         [](const std::string& b) { fs::remove(b + "/crlnumber"); },
         "CRL generated successfully: {path} | crlnumber file not found; CRL Number extension omitted",
         kStatusWarning,
         {},
         "",
         "<none>",
         ""},
        {"no index.txt",
         [](const std::string& b) { fs::remove(b + "/index.txt"); },
         "CRL generated successfully: {path} | index.txt not found; no revoked certificates included",
         kStatusWarning,
         {},
         "4096",
         "1001\n",
         ""},
        {"index.txt not readable",
         [](const std::string& b) {
             fs::remove(b + "/index.txt");
             fs::create_directories(b + "/index.txt");
         },
         "CRL generated successfully: {path} | failed to read revoked entries from index.txt",
         kStatusWarning,
         {},
         "4096",
         "1001\n",
         "[demoCA] Failed to open index.txt: "},
        {"both notes",
         [](const std::string& b) {
             fs::remove(b + "/index.txt");
             fs::remove(b + "/crlnumber");
         },
         "CRL generated successfully: {path} | index.txt not found; no revoked certificates included | crlnumber "
         "file not found; CRL Number extension omitted",
         kStatusWarning,
         {},
         "",
         "<none>",
         ""},
        {"crlnumber FF",
         [](const std::string& b) { WriteTestFile(b + "/crlnumber", "FF\n"); },
         "CRL generated successfully: {path}",
         kStatusInfo,
         {},
         "255",
         "0100\n",
         ""},
        {"crlnumber lower case and CRLF",
         [](const std::string& b) { WriteTestFile(b + "/crlnumber", "  1a2f\r\n"); },
         "CRL generated successfully: {path}",
         kStatusInfo,
         {},
         "6703",
         "1A30\n",
         ""},
    };
    for (const CrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        ASSERT_TRUE(InitCaDirectory(base));
        WriteCaFiles(base, caCert.get(), caKey.get());
        c.prepare(base);
        ASSERT_TRUE(Generate());
        std::string expected = c.status;
        expected.replace(expected.find("{path}"), 6, CrlPath());
        EXPECT_EQ(app.statusText, expected);
        EXPECT_EQ(app.statusLevel, c.level);
        EXPECT_NE(console.find(c.console), std::string::npos) << console;
        const CrlView view = ReadCrlWithOpenssl(base);
        EXPECT_TRUE(view.verified) << view.text;
        EXPECT_NE(view.text.find("Version 2 (0x1)"), std::string::npos);
        EXPECT_NE(view.text.find("Issuer: O = Certavo Test, CN = CRL Test CA"), std::string::npos);
        EXPECT_EQ(view.text.find("Reason"), std::string::npos);
        EXPECT_EQ(view.serials, c.serials);
        EXPECT_EQ(view.crlNumber, c.crlNumber);
        if (c.crlNumberAfter == "<none>")
            EXPECT_FALSE(fs::exists(base + "/crlnumber"));
        else
            EXPECT_EQ(ReadTestFile(base + "/crlnumber"), c.crlNumberAfter);
    }
}

TEST_F(CrlTest, RevocationDatesComeFromTheDatabase) {
    WriteTestFile(base + "/index.txt",
                  "R\t300101000000Z\t260102030405Z\t1001\tunknown\t/CN=one\n"
                  "R\t300101000000Z\t20260304050607Z,superseded\t1002\tunknown\t/CN=two\n");
    ASSERT_TRUE(Generate());
    const CrlView view = ReadCrlWithOpenssl(base);
    ASSERT_EQ(view.dates.size(), 2u);
    EXPECT_EQ(view.dates[0], "Jan  2 03:04:05 2026 GMT");
    EXPECT_EQ(view.dates[1], "Mar  4 05:06:07 2026 GMT");
}

TEST_F(CrlTest, NextUpdateFollowsDaysAndDefaultsToSeven) {
    const std::pair<int, long> cases[] = {{0, 7}, {-3, 7}, {1, 1}, {30, 30}};
    for (const auto& [days, expectedDays] : cases) {
        SCOPED_TRACE(days);
        ASSERT_TRUE(Generate("sha256", days));
        EXPECT_EQ(CrlValiditySeconds(CrlPath()), expectedDays * 86400);
    }
}

TEST_F(CrlTest, DigestChoice) {
    const std::pair<const char*, const char*> cases[] = {{nullptr, "ecdsa-with-SHA256"},
                                                         {"", "ecdsa-with-SHA256"},
                                                         {"sha384", "ecdsa-with-SHA384"},
                                                         {"sha512", "ecdsa-with-SHA512"}};
    for (const auto& [digest, algorithm] : cases) {
        SCOPED_TRACE(digest ? digest : "(null)");
        ASSERT_TRUE(Generate(digest));
        const CrlView view = ReadCrlWithOpenssl(base);
        EXPECT_TRUE(view.verified);
        EXPECT_NE(view.text.find(std::string("Signature Algorithm: ") + algorithm), std::string::npos) << view.text;
    }
    const std::string number = ReadTestFile(base + "/crlnumber");
    EXPECT_FALSE(Generate("no-such-digest"));
    EXPECT_EQ(app.statusText, "CRL: EVP_MD_fetch() failed for digest: no-such-digest");
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), number);
}

// OpenSSL 3.0 signs a DSA CRL with SHA-384 or SHA-512 but cannot verify it.
TEST_F(CrlTest, DsaCaSignsOnlyWithADigestThatVerifies) {
    MakeCa("DSA", "");
    const std::string number = ReadTestFile(base + "/crlnumber");
    for (const char* digest : {"sha384", "sha512", "SHA3-256"}) {
        SCOPED_TRACE(digest);
        EXPECT_FALSE(Generate(digest));
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(app.statusText.rfind("CRL: OpenSSL 3.0 cannot verify DSA signatures made with SHA", 0), 0u)
            << app.statusText;
        EXPECT_NE(app.statusText.find(": choose SHA-256 or SHA-1 for a DSA key."), std::string::npos);
        EXPECT_FALSE(fs::exists(CrlPath()));
        EXPECT_EQ(ReadTestFile(base + "/crlnumber"), number);
    }
    ASSERT_TRUE(Generate("sha256")) << app.statusText;
    const CrlView view = ReadCrlWithOpenssl(base);
    EXPECT_TRUE(view.verified) << view.text;
    EXPECT_NE(view.text.find("Signature Algorithm: dsa_with_SHA256"), std::string::npos) << view.text;
}

TEST_F(CrlTest, Ed25519CaSignsWhateverTheDigest) {
    MakeCa("ED25519", "");
    ASSERT_TRUE(Generate("no-such-digest"));
    EXPECT_EQ(app.statusLevel, kStatusInfo);
    const CrlView view = ReadCrlWithOpenssl(base);
    EXPECT_TRUE(view.verified) << view.text;
    EXPECT_NE(view.text.find("Signature Algorithm: ED25519"), std::string::npos);
}

// Refused before anything is derived; a 2^31-1 count ran for many minutes.
TEST_F(CrlTest, CaKeyAskingForUnboundedKeyDerivationIsRefused) {
    MakeCa("EC", "");
    const std::string key = base + "/private/cakey.pem";
    WriteTestFile(key, certfix::CostlyKeyPem(certfix::Kdf::kPbkdf2, 2147483647, "pw"));
    std::snprintf(app.caPassword, sizeof app.caPassword, "%s", "pw");
    EXPECT_FALSE(Generate());
    EXPECT_EQ(app.statusText, "CRL: Key not decrypted: " + key +
                                  " asks for too much key-derivation work (PBKDF2 iteration count 2147483647 is above "
                                  "the limit of 5000000).");
    EXPECT_FALSE(fs::exists(CrlPath()));
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1000\n");
}

TEST_F(CrlTest, EncryptedCaKeyNeedsTheRightPassword) {
    MakeCa("EC", "right pass");
    std::snprintf(app.caPassword, sizeof app.caPassword, "%s", "wrong pass");
    EXPECT_FALSE(Generate());
    EXPECT_EQ(app.statusText, "CRL: Wrong password, or the key is not encrypted the way expected: " + base +
                                  "/private/cakey.pem (check the passphrase; if the key is unencrypted, leave it "
                                  "blank). The CA key password is needed: type it in \"CA's Key Password\" on the "
                                  "Certificate tab (Output & CA Options), then generate the CRL again.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(fs::exists(CrlPath()));
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1000\n");

    std::snprintf(app.caPassword, sizeof app.caPassword, "%s", "right pass");
    ASSERT_TRUE(Generate());
    EXPECT_TRUE(ReadCrlWithOpenssl(base).verified);
}

TEST_F(CrlTest, KeyOfAnotherCaIsRefused) {
    EvpPkeyPtr otherKey = MakeKey("EC");
    WriteCaFiles(tmp / "other", caCert.get(), otherKey.get());
    fs::copy_file(tmp / "other/private/cakey.pem", base + "/private/cakey.pem", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(Generate());
    EXPECT_EQ(app.statusText, "CRL: CA certificate and CA private key do not match.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(fs::exists(CrlPath()));
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1000\n");
}

// Only a wrong or missing password sends the user to the password field, from either button; a key file that
// is broken, or asks for more derivation work than is allowed, says so and nothing else. Nothing changes.
TEST_F(CrlTest, CaKeyFailuresSayWhatFailed) {
    const std::string key = base + "/private/cakey.pem";
    const std::string wrongPassword = "CRL: Wrong password, or the key is not encrypted the way expected: " + key +
                                      " (check the passphrase; if the key is unencrypted, leave it blank).";
    const std::string field =
        " The CA key password is needed: type it in \"CA's Key Password\" on the Certificate "
        "tab (Output & CA Options), then ";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* password;
        std::string generate;  // the whole status, or its start when it ends in "..."
        std::string revoke;
    };
    const std::vector<Case> cases = {
        {"missing password", [&] { MakeCa("EC", "right"); }, "", wrongPassword + field + "generate the CRL again.",
         wrongPassword + " Nothing was revoked." + field + "revoke again."},
        {"wrong password", [&] { MakeCa("EC", "right"); }, "wrong", wrongPassword + field + "generate the CRL again.",
         wrongPassword + " Nothing was revoked." + field + "revoke again."},
        {"broken clear key file",
         [&] {
             WriteTestFile(key,
                           "-----BEGIN PRIVATE KEY-----\nMIIBVAIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE "
                           "KEY-----\n");
         },
         "", "CRL: Could not read private key: " + key + " (...", "CRL: Could not read private key: " + key + " (..."},
        // OpenSSL 3.0 has no PBKDF2 with hmac-sha3-256 and no ML-DSA: the right password is not a wrong one.
        {"PRF the library lacks, right password", [&] { WriteTestFile(key, certfix::Sha3PrfKeyPem("pw")); }, "pw",
         "CRL: Could not read private key: " + key + " (...", "CRL: Could not read private key: " + key + " (..."},
        {"key of an algorithm the library lacks, right password",
         [&] { WriteTestFile(key, certfix::MlDsaKeyPem("pw")); }, "pw",
         "CRL: Could not read private key: " + key + " (...", "CRL: Could not read private key: " + key + " (..."},
        {"key over the bound, right password",
         [&] { WriteTestFile(key, certfix::CostlyKeyPem(certfix::Kdf::kPbkdf2, 2147483647, "pw")); }, "pw",
         "CRL: Key not decrypted: " + key +
             " asks for too much key-derivation work (PBKDF2 iteration count 2147483647 is above the limit of "
             "5000000).",
         "CRL: Key not decrypted: " + key +
             " asks for too much key-derivation work (PBKDF2 iteration count 2147483647 is above the limit of "
             "5000000)."},
    };
    const std::string index = "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n";
    const auto expectStatus = [](const std::string& expected) {
        EXPECT_EQ(app.statusLevel, kStatusError);
        const std::size_t dots = expected.rfind("...");
        if (dots != std::string::npos && dots + 3 == expected.size()) {
            EXPECT_EQ(app.statusText.rfind(expected.substr(0, dots), 0), 0u) << app.statusText;
            EXPECT_EQ(app.statusText.find("password"), std::string::npos) << app.statusText;
        } else {
            EXPECT_EQ(app.statusText, expected);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        WriteTestFile(base + "/index.txt", index);
        std::snprintf(app.caPassword, sizeof app.caPassword, "%s", c.password);
        EXPECT_FALSE(Generate());
        expectStatus(c.generate);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RevokeAndGenerateCrl("1000", "sha256", 7));
        testing::internal::GetCapturedStderr();
        expectStatus(c.revoke);
        EXPECT_EQ(ReadTestFile(base + "/index.txt"), index);
        EXPECT_FALSE(fs::exists(CrlPath()));
        EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1000\n");
    }
}

struct MissingCase {
    const char* name;
    std::function<void(const std::string& base)> prepare;
    std::string status;  // "{base}" stands for the CA directory
};

TEST_F(CrlTest, MissingInputsStopBeforeAnythingIsWritten) {
    const std::vector<MissingCase> cases = {
        {"no CA directory", [](const std::string& b) { fs::remove_all(b); },
         "CRL: CA directory does not exist: {base}"},
        {"crl is a file",
         [](const std::string& b) {
             fs::remove_all(b + "/crl");
             WriteTestFile(b + "/crl", "");
         },
         "CRL: Failed to create or access CRL directory: {base}/crl"},
        {"no CA certificate", [](const std::string& b) { fs::remove(b + "/cacert.pem"); },
         "CRL: CA certificate not found at: {base}/cacert.pem"},
        {"CA certificate not PEM", [](const std::string& b) { WriteTestFile(b + "/cacert.pem", "junk\n"); },
         "CRL: Failed to read CA certificate (PEM_read_X509 failed)."},
        {"no CA key", [](const std::string& b) { fs::remove(b + "/private/cakey.pem"); },
         "CRL: CA private key not found at: {base}/private/cakey.pem"},
        {"crlnumber not hexadecimal", [](const std::string& b) { WriteTestFile(b + "/crlnumber", "xyz\n"); },
         "CRL: {base}/crlnumber does not hold a valid CRL number."},
        {"crlnumber empty", [](const std::string& b) { WriteTestFile(b + "/crlnumber", "\n"); },
         "CRL: {base}/crlnumber does not hold a valid CRL number."},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        ASSERT_TRUE(InitCaDirectory(base));
        WriteCaFiles(base, caCert.get(), caKey.get());
        c.prepare(base);
        const std::string number = fs::is_regular_file(base + "/crlnumber") ? ReadTestFile(base + "/crlnumber") : "";
        EXPECT_FALSE(Generate());
        std::string expected = c.status;
        if (expected.find("{base}") != std::string::npos) expected.replace(expected.find("{base}"), 6, base);
        EXPECT_EQ(app.statusText, expected);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(fs::is_regular_file(CrlPath()));
        if (!number.empty()) {
            EXPECT_EQ(ReadTestFile(base + "/crlnumber"), number);
        }
    }
}

// RFC 5280: the CRL number is non-negative; a signed or non-hex number must never reach a signed CRL.
TEST_F(CrlTest, InvalidCrlNumberIsRefusedAndNothingIsWritten) {
    ASSERT_TRUE(Generate());
    const std::string crl = ReadTestFile(CrlPath());
    for (const char* content : {"-5\n", "-0\n", "zz\n", "", "  \n", "\n1000\n", "12xy\n"}) {
        SCOPED_TRACE(std::string("crlnumber \"") + content + "\"");
        WriteTestFile(base + "/crlnumber", content);
        EXPECT_FALSE(Generate());
        EXPECT_EQ(app.statusText, "CRL: " + base + "/crlnumber does not hold a valid CRL number.");
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(ReadTestFile(CrlPath()), crl);
        EXPECT_EQ(ReadTestFile(base + "/crlnumber"), content);
    }
}

TEST_F(CrlTest, ZeroAndOversizedCrlNumbersAreAccepted) {
    const std::string forty(40, '9');
    struct Case {
        std::string content;
        std::string after;
    };
    const Case cases[] = {{"0\n", "01\n"}, {"1000\n", "1001\n"}, {forty + "\n", forty.substr(0, 39) + "A\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteTestFile(base + "/crlnumber", c.content);
        ASSERT_TRUE(Generate()) << app.statusText;
        const CrlView view = ReadCrlWithOpenssl(base);
        EXPECT_TRUE(view.verified) << view.text;
        // openssl prints small numbers in decimal and large ones in hex; both name the number written.
        BIGNUM* bn = nullptr;
        ASSERT_NE(BN_hex2bn(&bn, c.content.c_str()), 0);
        BignumPtr number(bn);
        char* dec = BN_bn2dec(number.get());
        char* hex = BN_bn2hex(number.get());
        const bool named = view.crlNumber == dec || view.crlNumber == std::string("0x") + hex;
        EXPECT_TRUE(named) << view.crlNumber;
        OPENSSL_free(dec);
        OPENSSL_free(hex);
        EXPECT_EQ(ReadTestFile(base + "/crlnumber"), c.after);
    }
}

// The number is advanced before the CRL is written: a failed write leaves a gap, never a number used twice.
TEST_F(CrlTest, FailedWriteKeepsThePreviousCrlAndSpendsItsNumber) {
    ASSERT_TRUE(Generate());
    const std::string crl = ReadTestFile(CrlPath());
    WriteTestFile(base + "/index.txt", "R\t300101000000Z\t260102030405Z\t1001\tunknown\t/CN=one\n");
    {
        FileSizeLimit limit(crl.size() / 2);
        EXPECT_FALSE(Generate());
    }
    EXPECT_EQ(app.statusText, "CRL: PEM_write_X509_CRL() failed.");
    EXPECT_EQ(ReadTestFile(CrlPath()), crl);
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1002\n");
    // No temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(base + "/crl"), fs::directory_iterator()), 1);
}

// A crl.pem the writer cannot replace was let through by a weaker check, and the run failed after crlnumber had
// advanced; one that leads to a file the run reads would have replaced it with the CRL.
TEST_F(CrlTest, CrlFileThatCannotBeWrittenSpendsNoNumberAndRevokesNothing) {
    struct Case {
        const char* name;
        std::function<void(const std::string& crl)> arrange;
        std::string message;  // "{crl}" and "{base}" stand for the CRL path and the CA directory
    };
    const Case cases[] = {
        {"folder at crl.pem", [](const std::string& crl) { fs::create_directory(crl); },
         "CRL: Failed to open CRL file for writing at: {crl}"},
        {"dangling link into a missing folder", [](const std::string& crl) { fs::create_symlink("gone/crl.pem", crl); },
         "CRL: Failed to open CRL file for writing at: {crl}"},
        {"link to the CA key", [](const std::string& crl) { fs::create_symlink("../private/cakey.pem", crl); },
         "CRL: Output files collide: {crl}"},
        {"link to crlnumber", [](const std::string& crl) { fs::create_symlink("../crlnumber", crl); },
         "CRL: Output files collide: {base}/crlnumber"},
    };
    // Revoke-and-CRL refuses the same CRL file before it revokes: the database stays as it was.
    const std::string index = "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n";
    for (const Case& c : cases) {
        for (bool revoke : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (revoke ? ", revoke and CRL" : ", CRL"));
            std::error_code ec;
            fs::remove(CrlPath(), ec);
            c.arrange(CrlPath());
            WriteTestFile(base + "/index.txt", index);
            const std::string key = ReadTestFile(base + "/private/cakey.pem");
            if (revoke) {
                testing::internal::CaptureStderr();
                EXPECT_FALSE(RevokeAndGenerateCrl("1000", "sha256", 7));
                testing::internal::GetCapturedStderr();
            } else {
                EXPECT_FALSE(Generate());
            }
            std::string expected = c.message;
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"{crl}", CrlPath()}, {"{base}", base}})
                if (expected.find(mark) != std::string::npos)
                    expected.replace(expected.find(mark), mark.size(), value);
            EXPECT_EQ(app.statusText, expected);
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1000\n");
            EXPECT_EQ(ReadTestFile(base + "/index.txt"), index);
            EXPECT_EQ(ReadTestFile(base + "/private/cakey.pem"), key);
        }
    }
}

// A CRL run reads index.txt and crlnumber under the CA lock (a revocation first rewrites index.txt) and replaces
// them and crl/crl.pem later: a link or a hard link put at a name after the read is replaced, never written
// through (the CA key once received the database); one put at crlnumber after the check, before it is read,
// is refused, as the number read must be the one advanced.
TEST_F(CrlTest, WhatIsPutAtTheNamesOfItsFilesNeverReceivesAWrite) {
    struct Case {
        const char* name;
        bool revoke;  // Revoke and Regenerate CRL: serial 1001 is revoked first
        int read;     // the change follows this read of a CA file (1: the first); 0: it follows the check
        std::function<void(const std::string& base)> change;
        bool written;  // the CRL is written; else nothing is
    };
    const auto link = [](const std::string& to, const std::string& at) {
        fs::remove(at);
        fs::create_symlink(to, at);
    };
    const auto hardLink = [](const std::string& to, const std::string& at) {
        fs::remove(at);
        fs::create_hard_link(to, at);
    };
    const Case cases[] = {
        {"links to the CA key after the reads", false, 2,
         [&](const std::string& b) {
             link("private/cakey.pem", b + "/crlnumber");
             link("../private/cakey.pem", b + "/crl/crl.pem");
         },
         true},
        {"hard links of the CA key and certificate after the reads", false, 2,
         [&](const std::string& b) {
             hardLink(b + "/private/cakey.pem", b + "/crlnumber");
             hardLink(b + "/cacert.pem", b + "/crl/crl.pem");
         },
         true},
        {"crlnumber a link to serial after the reads", false, 2,
         [&](const std::string& b) { link("serial", b + "/crlnumber"); }, true},
        // A revocation reads crlnumber first (a number the CRL would refuse refuses the revocation), then the
        // database.
        {"revocation: the database moved aside, a link to the CA key in its place", true, 2,
         [&](const std::string& b) {
             fs::rename(b + "/index.txt", b + "/index.txt.real");
             link("private/cakey.pem", b + "/index.txt");
         },
         true},
        {"revocation: a hard link of the CA key in place of the database", true, 2,
         [&](const std::string& b) { hardLink(b + "/private/cakey.pem", b + "/index.txt"); }, true},
        {"crlnumber a link to the CA key after the check", false, 0,
         [&](const std::string& b) { link("private/cakey.pem", b + "/crlnumber"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        ASSERT_TRUE(InitCaDirectory(base));
        MakeCa("EC", "");
        WriteTestFile(base + "/index.txt", "V\t300101000000Z\t\t1001\tunknown\t/CN=one\n");
        const std::string key = ReadTestFile(base + "/private/cakey.pem"), cert = ReadTestFile(base + "/cacert.pem");
        bool ok = false;
        testing::internal::CaptureStderr();
        if (c.read == 0) {
            SetAfterWriteCheckHookForTesting([&] { c.change(base); });
            ok = GenerateCrl("sha256", 7);
            SetAfterWriteCheckHookForTesting(nullptr);
        } else {
            ChangeAfterCaFileRead swap(c.read, [&] { c.change(base); });
            ok = c.revoke ? RevokeAndGenerateCrl("1001", "sha256", 7) : GenerateCrl("sha256", 7);
            EXPECT_TRUE(swap.done());
        }
        console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.written) << app.statusText;
        EXPECT_EQ(ReadTestFile(base + "/private/cakey.pem"), key);
        EXPECT_EQ(ReadTestFile(base + "/cacert.pem"), cert);
        EXPECT_EQ(ReadTestFile(base + "/serial"), "1000\n");
        if (!c.written) {
            EXPECT_EQ(app.statusText, "CRL: Failed to add CRL Number extension.");
            EXPECT_EQ(console, "[demoCA] Failed to open BN file: " + base + "/crlnumber\n");
            EXPECT_FALSE(fs::exists(CrlPath()));
            continue;
        }
        for (const char* file : {"/index.txt", "/crlnumber", "/crl/crl.pem"})
            EXPECT_FALSE(fs::is_symlink(base + file)) << file;
        EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1001\n");
        EXPECT_EQ(ReadTestFile(base + "/index.txt").substr(0, 2), c.revoke ? "R\t" : "V\t");
        const CrlView view = ReadCrlWithOpenssl(base);
        EXPECT_TRUE(view.verified) << view.text;
        EXPECT_EQ(view.crlNumber, "4096");
        EXPECT_EQ(view.serials, c.revoke ? std::vector<std::string>{"1001"} : std::vector<std::string>{});
    }
}

// As an ordinary user: crl.pem a link to a file it may write, in a folder it may not write into.
TEST_F(CrlTest, CrlLinkIntoAFolderTheUserCannotWriteSpendsNoNumber) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    fs::create_directory(tmp / "ro");
    WriteTestFile(tmp / "ro/crl.pem", "old CRL");
    fs::create_symlink(tmp / "ro/crl.pem", CrlPath());
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(tmp.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod((tmp / "ro").c_str(), 0555), 0);
    const std::string failure = RunAsOrdinaryUser(user, [this] {
        if (GenerateCrl("sha256", 7)) return std::string("a CRL was written");
        const std::string expected = "CRL: Failed to open CRL file for writing at: " + CrlPath();
        return app.statusText == expected ? std::string() : "status: " + app.statusText;
    });
    ASSERT_EQ(::chmod((tmp / "ro").c_str(), 0755), 0);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(ReadTestFile(tmp / "ro/crl.pem"), "old CRL");
    EXPECT_EQ(ReadTestFile(base + "/crlnumber"), "1000\n");
}

// A CRL signed with a number that cannot be advanced would share it with the next one: none is written.
TEST_F(CrlTest, NumberThatCannotBeAdvancedSignsNoCrl) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    ASSERT_TRUE(Generate()) << app.statusText;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(tmp.path().c_str(), user.uid, user.gid), 0);
    struct Case {
        const char* name;
        std::string path;
        mode_t mode, restore;
    };
    const Case cases[] = {{"CA folder not writable, crlnumber and crl/ are", base, 0555, 0755},
                          {"crlnumber read-only", base + "/crlnumber", 0444, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string crl = ReadTestFile(CrlPath());
        const std::string number = ReadTestFile(base + "/crlnumber");
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        const std::string failure = RunAsOrdinaryUser(user, [] {
            if (GenerateCrl("sha256", 7)) return std::string("a CRL was signed");
            return app.statusText.find("no CRL was written") == std::string::npos ? "status: " + app.statusText
                                                                                  : std::string();
        });
        ASSERT_EQ(::chmod(c.path.c_str(), c.restore), 0);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(ReadTestFile(CrlPath()), crl);
        EXPECT_EQ(ReadTestFile(base + "/crlnumber"), number);
    }
}

// A number file is read by its first line: a sparse tail of a tebibyte after "1000\n" once ended the run in
// std::bad_alloc, after revoke-and-CRL had revoked the line. A first line that does not end within the bound is
// refused before anything changes.
TEST_F(CrlTest, NumberFileIsReadByItsFirstLineWhateverFollows) {
    constexpr off_t kTebibyte = off_t{1} << 40;
    const std::string number = base + "/crlnumber";
    const auto sparse = [&](const std::string& head) {
        WriteTestFile(number, head);
        return ::truncate(number.c_str(), kTebibyte) == 0;
    };
    if (!sparse("1000\n")) GTEST_SKIP() << "this file system keeps no sparse file of 1 TiB";
    const std::string index = "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n";
    struct Case {
        const char* name;
        std::string head;
        std::string crlNumber;  // as openssl crl -text shows it; "" when the run is refused
        std::string after;
    };
    const Case cases[] = {
        {"a number line", "1000\n", "4096", "1001\n"},
        {"a number line with CR LF", "FF\r\n", "255", "0100\n"},
        {"a first line that never ends", "1000", "", ""},
    };
    for (const Case& c : cases) {
        for (bool revoke : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (revoke ? ", revoke and CRL" : ", CRL"));
            fs::remove(CrlPath());
            WriteTestFile(base + "/index.txt", index);
            ASSERT_TRUE(sparse(c.head));
            const bool ok = revoke ? RevokeAndGenerateCrl("1000", "sha256", 7) : GenerateCrl("sha256", 7);
            if (c.crlNumber.empty()) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(app.statusText, "CRL: " + number + " does not hold a valid CRL number.");
                EXPECT_EQ(ReadTestFile(base + "/index.txt"), index);
                EXPECT_FALSE(fs::exists(CrlPath()));
                EXPECT_EQ(fs::file_size(number), static_cast<std::uintmax_t>(kTebibyte));
                continue;
            }
            ASSERT_TRUE(ok) << app.statusText;
            const CrlView view = ReadCrlWithOpenssl(base);
            EXPECT_TRUE(view.verified) << view.text;
            EXPECT_EQ(view.crlNumber, c.crlNumber);
            EXPECT_EQ(view.serials, revoke ? std::vector<std::string>{"1000"} : std::vector<std::string>{});
            EXPECT_EQ(ReadTestFile(number), c.after);
        }
    }
    // The serial file's reader takes the same first line.
    ASSERT_TRUE(sparse("1000\n"));
    BignumPtr bn;
    ASSERT_TRUE(ReadHexSerialFile(number, bn));
    EXPECT_EQ(BN_get_word(bn.get()), 0x1000u);
    // The bound is the first line's 4096 bytes: one that ends there is read, a byte more is refused.
    ASSERT_TRUE(sparse(std::string(4095, '0') + "1\n"));
    ASSERT_TRUE(ReadHexSerialFile(number, bn));
    EXPECT_EQ(BN_get_word(bn.get()), 1u);
    for (const std::string& head : {std::string("1000"), std::string(4096, '0') + "1\n"}) {
        ASSERT_TRUE(sparse(head));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadHexSerialFile(number, bn));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[demoCA] BN file's first line is longer than 4096 bytes: " + number + "\n");
    }
}

TEST(ReadHexSerialFile, FirstLineAsHex) {
    TempDir tmp;
    const std::pair<const char*, const char*> good[] = {
        {"1000\n", "1000"}, {" ff \r\nzz\n", "FF"}, {"-0A\n", "-0A"}, {"12xy\n", "12"}};
    for (const auto& [content, hex] : good) {
        WriteTestFile(tmp / "n", content);
        BignumPtr bn;
        ASSERT_TRUE(ReadHexSerialFile(tmp / "n", bn)) << content;
        char* text = BN_bn2hex(bn.get());
        EXPECT_STREQ(text, hex);
        OPENSSL_free(text);
    }
    const std::pair<const char*, std::string> bad[] = {
        {"\n1000\n", "[demoCA] BN file is empty: " + (tmp / "n") + "\n"},
        {"zz\n", "[demoCA] Failed to parse hex in: " + (tmp / "n") + " value: zz\n"}};
    for (const auto& [content, message] : bad) {
        WriteTestFile(tmp / "n", content);
        BignumPtr bn;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadHexSerialFile(tmp / "n", bn));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    }
    BignumPtr bn;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadHexSerialFile(tmp / "missing", bn));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[demoCA] Failed to open BN file: " + (tmp / "missing") + "\n");
}

}  // namespace
