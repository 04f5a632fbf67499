/*
 * Tests how certificate serial numbers are chosen and which digest signs a certificate.
 * IssueAndWrite builds a minimal self-signed certificate through ApplySerialNumber,
 * SigningDigestFor and WriteCertificateFile. The results are read back through the openssl command
 * line, so each check compares against what that tool prints. The fixture takes its setup from
 * GenerationSettingsTest and adds a temporary directory. app.selectedHashAlgo is the shared
 * setting that selects the digest.
 */
#include "generation/serial_digest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "generation/key_writers.h"
#include "generation/keygen.h"
#include "generation/oracle.h"
#include "util/text.h"

namespace {

class SerialDigestTest : public GenerationSettingsTest {
protected:
    TempDir dir;
};

// A minimal signed certificate with key and the serial rule applied to serialText; "" when issuing failed.
std::string IssueAndWrite(const TempDir& dir, EVP_PKEY* key, const std::string& serialText, std::string& err,
                          const std::string& name = "c.crt") {
    X509Ptr cert(X509_new());
    // Version value 2 means an X.509 v3 certificate, since the field counts from zero.
    X509_set_version(cert.get(), 2);
    // The serial is applied first; when the text is refused, ApplySerialNumber sets err and the
    // helper returns "".
    if (!ApplySerialNumber(cert.get(), serialText, err)) return "";
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // One day of validity from now.
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 1, 0, nullptr);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name509 = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name509, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("t"), -1, -1, 0);
    // Issuer equals subject, so the certificate is self-signed with the same key.
    X509_set_issuer_name(cert.get(), name509);
    // SigningDigestFor returns null for EdDSA keys, which sign without a separate digest.
    if (X509_sign(cert.get(), key, SigningDigestFor(key)) <= 0) return "";
    if (!WriteCertificateFile(cert.get(), dir / name, 0, err)) return "";
    return dir / name;
}

std::string SerialOf(const std::string& certPath) {
    std::string out = OpensslOut("x509 -in " + ShellQuote(certPath) + " -noout -serial");
    std::string prefix = "serial=";
    // rfind at position 0 is a prefix test. Any other output is returned marked with '?', so
    // comparisons fail visibly and EmptyTextGivesFreshPositiveSerials can detect it.
    if (out.rfind(prefix, 0) != 0) return "?" + out;
    return Trim(out.substr(prefix.size()));
}

TEST_F(SerialDigestTest, TypedSerialsAreReadWhollyOrRefused) {
    std::string err;
    EvpPkeyPtr key = GenerateEcKey("prime256v1", err);
    ASSERT_TRUE(key) << err;
    struct Case {
        const char* text;
        const char* serial;  // null: refused
    };
    // Accepted forms: hex with 0x or 0X, decimal, octal with a leading 0 ("010" becomes 8, printed
    // "08"), leading spaces, and values up to 2^64-1. Refused forms: non-numeric text, trailing
    // junk including a trailing space, zero, overflow past 64 bits, explicit signs, a bare "0x",
    // and "09" as invalid octal.
    const Case cases[] = {
        {"0x1F", "1F"},   {"0X1f", "1F"},
        {"255", "FF"},    {"010", "08"},  // leading 0 is octal, as strtoull reads it
        {"  42", "2A"},   {"18446744073709551615", "FFFFFFFFFFFFFFFF"},
        {"abc", nullptr}, {"12abc", nullptr},
        {"0", nullptr},   {"18446744073709551616", nullptr},
        {"-1", nullptr},  {"+5", nullptr},
        {"0x", nullptr},  {"09", nullptr},
        {"12 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        err.clear();
        std::string path = IssueAndWrite(dir, key.get(), c.text, err);
        if (c.serial == nullptr) {
            EXPECT_EQ(path, "");
            // The error repeats the input text verbatim.
            EXPECT_EQ(err, std::string("Invalid serial number: ") + c.text);
        } else {
            ASSERT_NE(path, "") << err;
            EXPECT_EQ(SerialOf(path), c.serial);
        }
    }
}

TEST_F(SerialDigestTest, EmptyTextGivesFreshPositiveSerials) {
    std::string err;
    EvpPkeyPtr key = GenerateEcKey("prime256v1", err);
    ASSERT_TRUE(key) << err;
    // Empty text asks for a random serial, so two certificates get different ones.
    std::string a = SerialOf(IssueAndWrite(dir, key.get(), "", err, "a.crt"));
    std::string b = SerialOf(IssueAndWrite(dir, key.get(), "", err, "b.crt"));
    EXPECT_NE(a, b);
    for (const std::string& s : {a, b}) {
        ASSERT_EQ(s.find('?'), std::string::npos) << s;
        // At most 16 bytes, which is 32 hex digits.
        EXPECT_LE(s.size(), 32u);
        // openssl prints at least two digits; the first byte of a 16-byte serial is below 0x80.
        if (s.size() == 32) {
            EXPECT_LT(std::stoi(s.substr(0, 2), nullptr, 16), 0x80);
        }
    }
}

TEST_F(SerialDigestTest, RandomSerialLengthIsBounded) {
    struct Case {
        std::size_t asked;
        int maxBytes;
    };
    // Asking for 0 bytes uses the default of 16, asking for 64 is capped at 20, and asking for 8
    // keeps 8.
    for (const Case& c : {Case{0, 16}, Case{64, 20}, Case{8, 8}}) {
        SCOPED_TRACE(c.asked);
        X509Ptr cert(X509_new());
        std::string err;
        int longest = 0;
        // Leading zero bytes make a serial shorter; over several draws the longest shows the length used.
        for (int i = 0; i < 16; ++i) {
            ASSERT_TRUE(SetRandomSerial(cert.get(), c.asked, &err)) << err;
            const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
            // A random serial is never negative.
            EXPECT_FALSE(serial->type & V_ASN1_NEG);
            EXPECT_LE(serial->length, c.maxBytes);
            if (serial->length == c.maxBytes) {
                // A full-length serial keeps the top bit of its first byte clear.
                EXPECT_LT(serial->data[0], 0x80);
            }
            longest = std::max(longest, serial->length);
        }
        // Over the 16 draws, at least one must reach the full length in use.
        EXPECT_EQ(longest, c.maxBytes);
    }
    std::string err;
    // A null certificate fails with this message; a null error pointer is also accepted without a
    // crash.
    EXPECT_FALSE(SetRandomSerial(nullptr, 16, &err));
    EXPECT_EQ(err, "SetRandomSerial: null X509*");
    EXPECT_FALSE(SetRandomSerial(nullptr, 16, nullptr));
}

TEST_F(SerialDigestTest, SignatureAlgorithmFollowsTheHashChoice) {
    std::string err;
    EvpPkeyPtr rsa = GenerateRsaKey(2048, err);
    EvpPkeyPtr ec = GenerateEcKey("prime256v1", err);
    EvpPkeyPtr dsa = GenerateDsaKey(2048, err);
    ASSERT_TRUE(rsa && ec && dsa) << err;
    struct Case {
        int algo;
        const char* rsa;
        const char* ec;
        const char* dsa;
    };
    // Settings 0 to 7 select SHA-1, SHA-256, SHA-384, SHA-512 and SHA3-224 to SHA3-512.
    // Out-of-range values such as 42 and -1 fall back to SHA-512. The names are as openssl prints
    // them for each key type.
    const Case cases[] = {
        {0, "sha1WithRSAEncryption", "ecdsa-with-SHA1", "dsaWithSHA1"},
        {1, "sha256WithRSAEncryption", "ecdsa-with-SHA256", "dsa_with_SHA256"},
        {2, "sha384WithRSAEncryption", "ecdsa-with-SHA384", "dsa_with_SHA384"},
        {3, "sha512WithRSAEncryption", "ecdsa-with-SHA512", "dsa_with_SHA512"},
        {4, "RSA-SHA3-224", "ecdsa_with_SHA3-224", "dsa_with_SHA3-224"},
        {5, "RSA-SHA3-256", "ecdsa_with_SHA3-256", "dsa_with_SHA3-256"},
        {6, "RSA-SHA3-384", "ecdsa_with_SHA3-384", "dsa_with_SHA3-384"},
        {7, "RSA-SHA3-512", "ecdsa_with_SHA3-512", "dsa_with_SHA3-512"},
        {42, "sha512WithRSAEncryption", "ecdsa-with-SHA512", "dsa_with_SHA512"},
        {-1, "sha512WithRSAEncryption", "ecdsa-with-SHA512", "dsa_with_SHA512"},
    };
    for (const Case& c : cases) {
        app.selectedHashAlgo = c.algo;
        const std::pair<EVP_PKEY*, const char*> keys[] = {{rsa.get(), c.rsa}, {ec.get(), c.ec}, {dsa.get(), c.dsa}};
        for (const auto& k : keys) {
            SCOPED_TRACE(std::to_string(c.algo) + " " + k.second);
            // An empty serial text gives a random serial, so each issue succeeds regardless of
            // serial rules.
            std::string path = IssueAndWrite(dir, k.first, "", err);
            ASSERT_NE(path, "") << err;
            std::string text = OpensslOut("x509 -in " + ShellQuote(path) + " -noout -text");
            EXPECT_NE(text.find(std::string("Signature Algorithm: ") + k.second), std::string::npos) << text;
        }
    }
    // EdDSA signs without a digest whatever the choice.
    app.selectedHashAlgo = 0;
    EvpPkeyPtr ed = GenerateEd448Key(err);
    ASSERT_TRUE(ed);
    // SHA-1 is selected, yet an Ed448 key still gets no digest.
    EXPECT_EQ(SigningDigestFor(ed.get()), nullptr);
    std::string path = IssueAndWrite(dir, ed.get(), "", err);
    ASSERT_NE(path, "") << err;
    EXPECT_NE(OpensslOut("x509 -in " + ShellQuote(path) + " -noout -text").find("Signature Algorithm: ED448"),
              std::string::npos);
}

}  // namespace
