// Counts the pass phrases the key readers hand out while it lives: every decryption asks for one before it
// derives its key, so a count of 0 means that nothing was derived.
#pragma once

#include "util/openssl_errors.h"

class PassPhraseCount {
public:
    PassPhraseCount() {
        SetPassPhraseHookForTesting([this] { ++given_; });
    }
    ~PassPhraseCount() { SetPassPhraseHookForTesting(nullptr); }
    PassPhraseCount(const PassPhraseCount&) = delete;
    PassPhraseCount& operator=(const PassPhraseCount&) = delete;
    int Given() const { return given_; }

private:
    int given_ = 0;
};
