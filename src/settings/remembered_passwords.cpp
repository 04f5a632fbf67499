#include "settings/remembered_passwords.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <vector>

#include "platform/secret_store.h"
#include "util/base64.h"

namespace {

// Passed with its terminating NUL, 26 bytes, to protection and unprotection alike.
constexpr char kEntropy[] = "Certavo-profile-secret-v1";
static_assert(sizeof kEntropy == 26, "the entropy is 25 characters and a NUL");

const unsigned char* EntropyBytes() { return reinterpret_cast<const unsigned char*>(kEntropy); }

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Line breaks are skipped and missing padding is accepted; any other stray character, data after "=", or more
// than two "=" fail.
bool DecodeProtectedText(const std::string& text, std::vector<unsigned char>& out) {
    std::uint32_t acc = 0;
    int pending = 0;
    int padding = 0;
    for (unsigned char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padding > 0) return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<unsigned char>(acc >> pending));
        }
        // Only the bits not yet output are kept, so the accumulator never grows.
        acc &= (1u << pending) - 1u;
    }
    return padding <= 2 && !out.empty();
}

}  // namespace

std::string ProtectPassword(const std::string& password) {
    if (password.empty()) return "";
    std::vector<unsigned char> blob;
    if (!ProtectSecret(reinterpret_cast<const unsigned char*>(password.data()), password.size(), EntropyBytes(),
                       sizeof kEntropy, blob))
        return "";
    return Base64Encode(blob);
}

std::string UnprotectPassword(const std::string& text) {
    if (text.empty()) return "";
    std::vector<unsigned char> blob;
    if (!DecodeProtectedText(text, blob)) return "";
    std::vector<unsigned char> plain;
    if (!UnprotectSecret(blob, EntropyBytes(), sizeof kEntropy, plain)) return "";
    std::string password(plain.begin(), plain.end());
    OPENSSL_cleanse(plain.data(), plain.size());
    return password;
}
