#pragma once

#include <openssl/err.h>

#include <functional>
#include <string>

// Every queued error in OpenSSL's printed form; the queue is emptied.
std::string DrainOpenSslErrors();
// The newest queued error in one-line form, or ""; the queue is left as it is.
std::string GetLastOpenSslError();

// PEM password callback that never reads the terminal: u is a NUL-terminated password or null ("").
int NoPromptPemPassword(char* buf, int size, int rwflag, void* u);
// Test seam: hook runs each time NoPromptPemPassword hands out a pass phrase, which every decryption (and so every
// key derivation) of the readers asks for first; an empty hook removes it.
void SetPassPhraseHookForTesting(std::function<void()> hook);
// PEM password callback that gives no password at all, so that nothing encrypted is decrypted (or derived).
int RefusePemPassword(char* buf, int size, int rwflag, void* u);

// Scopes a probe that is expected to fail, so its errors never reach a later message. With kEmptyQueue the
// queue is emptied on entry as well, so it is empty on every way out of the scope.
class ScopedErrMark {
public:
    enum EmptyQueue { kEmptyQueue };
    ScopedErrMark() { ERR_set_mark(); }
    explicit ScopedErrMark(EmptyQueue) {
        ERR_clear_error();
        ERR_set_mark();
    }
    ~ScopedErrMark() { ERR_pop_to_mark(); }
    ScopedErrMark(const ScopedErrMark&) = delete;
    ScopedErrMark& operator=(const ScopedErrMark&) = delete;
};
