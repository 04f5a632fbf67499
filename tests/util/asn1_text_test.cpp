/*
 * Checks Asn1StringToText and Asn1TimeToString against hand-built ASN.1 values and, for a
 * certificate's end date, against the openssl tool's -enddate output. MakeString builds owned
 * strings of any type from raw bytes. The time checks clear OpenSSL's error queue first, then
 * require it to be empty after the conversion.
 */
#include "util/asn1_text.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <string>

#include "support/oracle.h"
#include "util/ossl_ptr.h"
#include "util/time.h"

namespace {

using Asn1StringPtr = std::unique_ptr<ASN1_STRING, decltype(&ASN1_STRING_free)>;

Asn1StringPtr MakeString(int type, const std::string& bytes) {
    Asn1StringPtr s(ASN1_STRING_type_new(type), ASN1_STRING_free);
    // The bytes are set as given, with no check against the type, so content a parser would reject
    // still reaches the converter.
    ASN1_STRING_set(s.get(), bytes.data(), static_cast<int>(bytes.size()));
    return s;
}

TEST(Asn1StringToText, RawBytesWithNulShownAsQuestionMark) {
    struct Case {
        const char* name;
        int type;
        std::string bytes;
        std::string out;
    };
    // Bytes are shown raw, not decoded. A NUL becomes '?', so BMPString "\0A" gives "?A", and
    // UTF-8 multibyte sequences are kept byte for byte.
    const Case cases[] = {
        {"BMPString A", V_ASN1_BMPSTRING, std::string("\0A", 2), "?A"},
        {"UTF8String with a NUL inside", V_ASN1_UTF8STRING, std::string("a\0b", 3), "a?b"},
        {"UTF8String kept as bytes", V_ASN1_UTF8STRING, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"length 0 with data", V_ASN1_UTF8STRING, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Asn1StringToText(MakeString(c.type, c.bytes).get()), c.out) << c.name;

    // A null pointer and a string with no data both give "?".
    EXPECT_EQ(Asn1StringToText(nullptr), "?");
    Asn1StringPtr noData(ASN1_STRING_new(), ASN1_STRING_free);
    ASSERT_EQ(ASN1_STRING_get0_data(noData.get()), nullptr);
    EXPECT_EQ(Asn1StringToText(noData.get()), "?");
}

TEST(Asn1TimeToString, MatchesOpensslEnddate) {
    TempDir dir;
    const std::string certPath = MakeSelfSignedCert(dir);
    ASSERT_FALSE(certPath.empty());
    auto oracle = Capture("openssl x509 -noout -enddate -in " + ShellQuote(certPath));
    ASSERT_EQ(oracle.exitCode, 0);
    const std::string prefix = "notAfter=";
    ASSERT_EQ(oracle.output.compare(0, prefix.size(), prefix), 0) << oracle.output;
    // The expected text is whatever follows "notAfter=", with the trailing newline removed.
    const std::string expected = Chomp(oracle.output.substr(prefix.size()));

    BioPtr bio(BIO_new_file(certPath.c_str(), "rb"));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, const_cast<char*>("")));
    ASSERT_TRUE(cert);
    ERR_clear_error();
    EXPECT_EQ(Asn1TimeToString(X509_get0_notAfter(cert.get())), expected);
    EXPECT_EQ(ERR_peek_error(), 0u);
    int64_t parsed = 0;
    // The printed form must be one that ParseOpenSslTime accepts.
    EXPECT_TRUE(ParseOpenSslTime(expected, &parsed)) << expected;
}

TEST(Asn1TimeToString, EdgeForms) {
    Asn1TimePtr fractional(ASN1_TIME_new());
    ASSERT_EQ(ASN1_TIME_set_string(fractional.get(), "20260102030405.123Z"), 1);
    const std::string printed = Asn1TimeToString(fractional.get());
    // Fractional seconds stay in the printed text, which FormatOpenSslTimeLocal then returns
    // unchanged.
    EXPECT_EQ(printed, "Jan  2 03:04:05.123 2026 GMT");
    // This form does not parse, so it is shown as printed.
    EXPECT_EQ(FormatOpenSslTimeLocal(printed), printed);

    Asn1TimePtr utc(ASN1_TIME_new());
    ASSERT_EQ(ASN1_TIME_set_string(utc.get(), "240229120000Z"), 1);
    // The UTCTime two-digit year 24 prints as 2024, and Feb 29 is accepted in that leap year.
    EXPECT_EQ(Asn1TimeToString(utc.get()), "Feb 29 12:00:00 2024 GMT");

    // A time whose bytes are no time prints OpenSSL's own notice and leaves no error behind.
    Asn1TimePtr bad(ASN1_TIME_new());
    ASN1_STRING_set(bad.get(), "garbage", 7);
    ERR_clear_error();
    EXPECT_EQ(Asn1TimeToString(bad.get()), "Bad time value");
    EXPECT_EQ(ERR_peek_error(), 0u);

    // A null time gives an empty string, unlike Asn1StringToText's "?".
    EXPECT_EQ(Asn1TimeToString(nullptr), "");
}

}  // namespace
