/*
 * Turns the errors queued after a failed private-key read of path into one sentence: the
 * wrong-password sentence when any queued error matches a known code or text, else every error
 * string joined, else a generic message when nothing was queued. IsWrongPasswordReason recognizes
 * the first only by its kWrongPassword prefix.
 */
#include "util/key_load_error.h"

#include <openssl/err.h>

#include <cstring>

namespace {

// System errors set this bit and carry no library/reason split, so they never count as a wrong
// password.
constexpr unsigned long kSystemBit = 0x80000000UL;
constexpr const char kWrongPassword[] = "Wrong password, or the key is not encrypted the way expected: ";

// Library/reason pairs that mean the pass phrase did not open the key.
bool IsWrongPasswordCode(unsigned long code) {
    if (code & kSystemBit) return false;
    // Library in bits 23 to 30, reason in the low 23 bits.
    const unsigned long lib = (code >> 23) & 0xFF;
    const unsigned long reason = code & 0x7FFFFF;
    return (lib == 9 && (reason == 101 || reason == 104)) || (lib == 6 && reason == 100) ||
           (lib == 35 && reason == 113);
}

// OpenSSL 3.0 reports a failed decryption from the provider (library 57), which the table above does not
// name; the text catches it.
bool IsWrongPasswordText(const char* text) {
    return std::strstr(text, "bad decrypt") != nullptr || std::strstr(text, "bad password") != nullptr ||
           std::strstr(text, "mac verify failure") != nullptr;
}

}  // namespace

std::string DescribePrivateKeyLoadError(const std::string& path) {
    // Peeked before the loop drains the queue; it alone picks the second message over the third.
    const bool queued = ERR_peek_error() != 0;
    bool wrongPassword = false;
    std::string joined;
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        char buf[256] = {};
        ERR_error_string_n(code, buf, sizeof buf);
        // One match among all queued errors is enough, and the joined text is then dropped.
        if (IsWrongPasswordCode(code) || IsWrongPasswordText(buf)) wrongPassword = true;
        if (!joined.empty()) joined += "; ";
        joined += buf;
    }
    if (wrongPassword)
        return kWrongPassword + path + " (check the passphrase; if the key is unencrypted, leave it blank).";
    if (queued) return "Could not read private key: " + path + " (" + joined + ").";
    return "Unrecognized or invalid private key: " + path +
           " (not a supported PEM/DER/PKCS#8 key, or the file is corrupt).";
}

// rfind from position 0 is a prefix test.
bool IsWrongPasswordReason(const std::string& reason) { return reason.rfind(kWrongPassword, 0) == 0; }
