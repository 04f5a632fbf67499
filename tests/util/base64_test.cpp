/*
 * Tests Base64Encode against fixed vectors and against "openssl base64 -A" on patterned inputs of
 * several lengths. Each result must be one line of the expected length, with nothing left on
 * OpenSSL's error queue.
 */
#include "util/base64.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>
#include <vector>

#include "support/oracle.h"

namespace {

std::vector<unsigned char> Pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    // Byte i is (i*37+200) mod 256, so the bytes start 200, 237, 18, mixing high and low values.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 37 + 200);
    return v;
}

TEST(Base64Encode, KnownValues) {
    struct Case {
        std::string in;
        const char* out;
    };
    // RFC 4648 section 10.
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(std::vector<unsigned char>(c.in.begin(), c.in.end())), c.out) << c.in;
    // These two bytes encode to '+' and '/', the alphabet's two non-alphanumeric characters, plus
    // one '=' of padding.
    EXPECT_EQ(Base64Encode({0xFB, 0xFF}), "+/8=");
}

TEST(Base64Encode, OneLineMatchingOpensslBase64A) {
    TempDir dir;
    // The sizes cover empty input, one and two leftover bytes, 57 bytes of 19 whole groups, 58
    // bytes with a partial group, and a long input.
    for (std::size_t n : {0, 1, 2, 3, 57, 58, 1000}) {
        const auto bytes = Pattern(n);
        const std::string file = dir / ("in" + std::to_string(n));
        WriteBytes(file, bytes);
        auto oracle = Capture("openssl base64 -A -in " + ShellQuote(file));
        ASSERT_EQ(oracle.exitCode, 0);
        const std::string expected = Chomp(oracle.output);

        ERR_clear_error();
        const std::string encoded = Base64Encode(bytes);
        EXPECT_EQ(encoded, expected) << n << " bytes";
        EXPECT_EQ(encoded.find('\n'), std::string::npos) << n << " bytes";
        // Each started group of 3 bytes gives 4 characters; for example 58 bytes gives (58+2)/3*4
        // = 80.
        EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

}  // namespace
