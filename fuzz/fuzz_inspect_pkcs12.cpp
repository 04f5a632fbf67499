// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as PKCS#12, with an empty
// and with a typed password. The iteration bound keeps every input far below the run's -timeout.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "inspect/pkcs12_inspect.h"

namespace {

const char* const kInputName = "input.p12";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpWorkDir();
    fuzz::LoadBothProviders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(kInputName, data, size);

    for (const char* password : {"", "pw"}) {
        Pkcs12Info info;
        std::string err;
        const bool ok = InspectPkcs12(path, password, info, err);
        if (ok != err.empty() || err != info.error) std::abort();
        if (ERR_peek_error() != 0) std::abort();
        if (!ok) continue;
        if (info.authSafeCount < 0 || !info.authSafes.empty() || !info.crls.empty() || !info.secretBags.empty() ||
            !info.otherBags.empty())
            std::abort();
        for (const Pkcs12KeyEntry& key : info.keys)
            if (!key.encrypted && key.pem.empty()) std::abort();  // a plain key bag that gives no key is skipped
    }
    return 0;
}
