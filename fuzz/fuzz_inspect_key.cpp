// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as a private key (with no
// and with a password) and as a public key.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "inspect/key_info.h"
#include "inspect/privkey_inspect.h"
#include "inspect/pubkey_inspect.h"
#include "settings/app_state.h"

namespace {

const char* const kNames[] = {"input.key", "input.pub", "input.p8", "input"};

// The result agrees with the record: valid exactly on success, an error text exactly on failure.
void CheckRecord(bool ok, const KeyInfo& info) {
    if (ok != info.valid || ok == !info.error.empty()) std::abort();
    if (ok && (info.type.empty() || info.format.empty())) std::abort();
    if (ERR_peek_error() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(kNames[size ? data[0] % 4 : 0], data, size);

    for (const char* password : {"", "pw"}) {
        const bool ok = InspectPrivateKey(path, password);
        if (!app.inspectedKey) std::abort();
        CheckRecord(ok, *app.inspectedKey);
        if (ok && !app.inspectedKey->isPrivate) std::abort();
    }
    KeyInfo info;
    const bool ok = InspectPublicKey(path, info);
    CheckRecord(ok, info);
    if (ok && (!info.isPublic || info.isPrivate)) std::abort();
    app.inspectedKey.reset();
    return 0;
}
