// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as PKCS#12, with an empty
// and with a typed password. The iteration bound keeps every input far below the run's -timeout.
#include <openssl/err.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect/pkcs12_inspect.h"

namespace {

// One private folder for the whole run, removed at exit.
const std::string& WorkDir() {
    static std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/certavo-fuzz-XXXXXX";
        if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
        return tmpl;
    }();
    return dir;
}

std::string InputPath() { return WorkDir() + "/input.p12"; }

void RemoveWorkDir() {
    ::unlink(InputPath().c_str());
    ::rmdir(WorkDir().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WorkDir();
    std::atexit(RemoveWorkDir);
    // Both providers, as at start-up (legacy RC2/3DES items need the legacy one); the handles are kept so that
    // the leak check at exit does not count the loaded providers.
    static OSSL_PROVIDER* const defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* const legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (defaultProvider == nullptr || legacyProvider == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = InputPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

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
