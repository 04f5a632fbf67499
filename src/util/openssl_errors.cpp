/*
 * Turns OpenSSL's error queue into text and supplies PEM pass-phrase callbacks that never prompt.
 * DrainOpenSslErrors empties the queue while GetLastOpenSslError only peeks, so a caller that
 * wants both must peek first. NoPromptPemPassword runs the test hook before copying, so every pass
 * phrase it hands out is observed.
 */
#include "util/openssl_errors.h"

#include <openssl/bio.h>

#include <cstring>
#include <utility>

#include "util/ossl_ptr.h"

std::string DrainOpenSslErrors() {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return "OpenSSL error: BIO_new(BIO_s_mem) failed";
    ERR_print_errors(bio.get());
    std::string text;
    char buf[256];
    // BIO_gets gives at most 255 characters a call, so a long line arrives in pieces.
    while (BIO_gets(bio.get(), buf, sizeof buf) > 0) text += buf;
    if (text.empty()) return "No additional OpenSSL error information.";
    return text;
}

std::string GetLastOpenSslError() {
    const unsigned long code = ERR_peek_last_error();
    if (code == 0) return "";
    char buf[256] = {};
    ERR_error_string_n(code, buf, sizeof buf);
    return std::string(buf);
}

int RefusePemPassword(char* /*buf*/, int /*size*/, int /*rwflag*/, void* /*u*/) { return -1; }

namespace {
std::function<void()>& PassPhraseHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void SetPassPhraseHookForTesting(std::function<void()> hook) { PassPhraseHook() = std::move(hook); }

// Copies at most size bytes and adds no NUL, because the returned count is the pass phrase's
// length; a 10-byte password with size 8 yields its first 8 bytes.
int NoPromptPemPassword(char* buf, int size, int /*rwflag*/, void* u) {
    if (buf == nullptr || size <= 0) return 0;
    if (PassPhraseHook()) PassPhraseHook()();
    const char* password = u != nullptr ? static_cast<const char*>(u) : "";
    std::size_t len = std::strlen(password);
    if (len > static_cast<std::size_t>(size)) len = static_cast<std::size_t>(size);
    std::memcpy(buf, password, len);
    return static_cast<int>(len);
}
