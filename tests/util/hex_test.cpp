#include "util/hex.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <string>
#include <vector>

#include "support/oracle.h"
#include "util/ossl_ptr.h"

namespace {

struct HexCase {
    std::vector<unsigned char> bytes;
    const char* plain;
    const char* colons;
};

TEST(HexFamily, UpperCaseWithOptionalColons) {
    const HexCase cases[] = {
        {{}, "", ""},
        {{0x0A}, "0A", "0A"},
        {{0x0A, 0xFF, 0x3C}, "0AFF3C", "0A:FF:3C"},
        {{0x00, 0x80, 0xE9}, "0080E9", "00:80:E9"},
    };
    for (const auto& c : cases) {
        const auto& b = c.bytes;
        EXPECT_EQ(BytesToHex(b), c.plain);
        EXPECT_EQ(RawBytesToHex(b.data(), b.size()), c.plain);
        EXPECT_EQ(FormatHexBytes(b.begin(), b.end(), false), c.plain);
        EXPECT_EQ(FormatHexBytes(b.begin(), b.end(), true), c.colons);
        EXPECT_EQ(FormatColonHexBytes(b.begin(), b.end()), c.colons);
        // Plain pointers and signed chars are byte ranges too.
        const std::string s(b.begin(), b.end());
        EXPECT_EQ(FormatColonHexBytes(s.data(), s.data() + s.size()), c.colons);
    }
    EXPECT_EQ(RawBytesToHex(nullptr, 0), "");
}

std::vector<unsigned char> Sequence(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 17 + 1);
    return v;
}

TEST(HexDump, SixteenBytesALineLowerCase) {
    struct Case {
        std::size_t n;
        std::string out;
    };
    const Case cases[] = {
        {0, ""},
        {1, "00000000: 01 \n"},
        {16, "00000000: 01 12 23 34 45 56 67 78 89 9a ab bc cd de ef 00\n"},
        {17,
         "00000000: 01 12 23 34 45 56 67 78 89 9a ab bc cd de ef 00\n"
         "00000010: 11 \n"},
        {32,
         "00000000: 01 12 23 34 45 56 67 78 89 9a ab bc cd de ef 00\n"
         "00000010: 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 10\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexDump(Sequence(c.n)), c.out) << c.n << " bytes";
}

TEST(HexDump, OffsetsKeepEightDigits) {
    const std::string dump = HexDump(std::vector<unsigned char>(0x1001, 0xAB));
    EXPECT_NE(dump.find("\n00001000: ab \n"), std::string::npos);
    EXPECT_EQ(dump.size(), 0x100u * 58 + 14);
}

TEST(FormatColonHexBytes, MatchesOpensslSha256Fingerprint) {
    TempDir dir;
    const std::string certPath = MakeSelfSignedCert(dir);
    ASSERT_FALSE(certPath.empty());
    auto oracle = Capture("openssl x509 -noout -fingerprint -sha256 -in " + ShellQuote(certPath));
    ASSERT_EQ(oracle.exitCode, 0);
    const auto eq = oracle.output.find('=');
    ASSERT_NE(eq, std::string::npos) << oracle.output;
    const std::string expected = Chomp(oracle.output.substr(eq + 1));

    BioPtr bio(BIO_new_file(certPath.c_str(), "rb"));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, const_cast<char*>("")));
    ASSERT_TRUE(cert);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASSERT_EQ(X509_digest(cert.get(), EVP_sha256(), md, &len), 1);
    EXPECT_EQ(FormatColonHexBytes(md, md + len), expected);
}

}  // namespace
