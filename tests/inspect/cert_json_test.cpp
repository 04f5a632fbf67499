#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "inspect/cert_inspect.h"
#include "settings/app_state.h"
#include "support/cert_fixtures.h"
#include "support/temp_dir.h"

namespace {

const std::string kFixtures = std::string(CERTAVO_SOURCE_DIR) + "/tests/fixtures/inspect/";

// "validity" is local time; the golden file was made in UTC.
struct UtcZone {
    UtcZone() {
        const char* tz = std::getenv("TZ");
        if (tz) old = tz, hadOld = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone() {
        if (hadOld)
            ::setenv("TZ", old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string old;
    bool hadOld = false;
};

TEST(CertJson, GoldenFileByteForByte) {
    UtcZone utc;
    std::string failure;
    ASSERT_TRUE(InspectCertificate((kFixtures + "golden_cert.pem").c_str(), failure)) << failure;
    ASSERT_TRUE(app.inspectedCert);
    bool replaced = true;
    std::string json = app.inspectedCert->ToJson(&replaced);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(json, ReadTestFile(kFixtures + "golden_cert.json"));
    EXPECT_EQ(json.rfind("{\n  \"error\": \"\",\n", 0), 0u);
    EXPECT_NE(json.back(), '\n');

    TempDir dir;
    WriteTestFile(dir / "out.json", json);
    if (RunCommand("python3 -c pass") == 0) {
        std::string out;
        EXPECT_EQ(RunCommand("python3 -m json.tool " + ShellQuote(dir / "out.json") + " 2>&1", &out), 0) << out;
    }
}

TEST(CertJson, MembersOfAHandFilledRecord) {
    CertInfo info;
    info.version = 1;
    info.subject = "CN=Caf\\C3\\A9";
    info.subjectRDN = {
        {"organizationalUnitName", "first"}, {"commonName", "Caf\xC3\xA9"}, {"organizationalUnitName", "second"}};
    std::string text = info.ToJson();
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j.size(), 14u);
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["pub_bits"], 0);
    EXPECT_TRUE(j["extensions"].is_object() && j["extensions"].empty());
    EXPECT_TRUE(j["issuerRDN"].is_object() && j["issuerRDN"].empty());
    EXPECT_EQ(j["subjectRDN"].size(), 2u);
    EXPECT_EQ(j["subjectRDN"]["organizationalUnitName"], "second");
    EXPECT_NE(text.find("\"extensions\": {},"), std::string::npos);
    // UTF-8 as it is in the values, the one-line subject keeps its escapes.
    EXPECT_NE(text.find("\"commonName\": \"Caf\xC3\xA9\""), std::string::npos);
    EXPECT_NE(text.find("\"subject\": \"CN=Caf\\\\C3\\\\A9\""), std::string::npos);
}

// Printed extension values are certificate bytes; a byte above 127 that is no UTF-8 must not end the program.
TEST(CertJson, InvalidUtf8IsReplacedNotThrown) {
    CertInfo info;
    info.extensions = {{"Netscape Comment", "caf\xE9"}};
    info.subjectRDN = {{"commonName", "ok"}};
    bool replaced = false;
    std::string text;
    ASSERT_NO_THROW(text = info.ToJson(&replaced));
    EXPECT_TRUE(replaced);
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["extensions"]["Netscape Comment"], "caf\xEF\xBF\xBD");
    EXPECT_EQ(j["subjectRDN"]["commonName"], "ok");
    EXPECT_NO_THROW(info.ToJson());  // without the flag as well
}

TEST(CertJson, RealCertificateWithLatin1Comment) {
    TempDir dir;
    certfix::MakeKey(dir / "ed.key", "ed25519");
    WriteTestFile(dir / "latin.cnf",
                  "[req]\ndistinguished_name = dn\nx509_extensions = v3\n[dn]\n[v3]\nnsComment = caf\xE9\n");
    certfix::MakeSelfSigned(dir / "latin.pem", dir / "ed.key", "/CN=latin", "-config " + ShellQuote(dir / "latin.cnf"));
    std::string failure;
    ASSERT_TRUE(InspectCertificate((dir / "latin.pem").c_str(), failure)) << failure;
    bool replaced = false;
    std::string text;
    ASSERT_NO_THROW(text = app.inspectedCert->ToJson(&replaced));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(nlohmann::json::parse(text)["extensions"]["Netscape Comment"], "caf\xEF\xBF\xBD");
}

}  // namespace
