// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as DH parameters. The first
// byte picks the PKCS#8 password the key reader is offered.
#include <openssl/err.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect/dh_inspect.h"
#include "settings/app_state.h"
#include "util/text_copy.h"

namespace {

const std::string& WorkDir() {
    static std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/certavo-fuzz-XXXXXX";
        if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
        return tmpl;
    }();
    return dir;
}

std::string InputPath() { return WorkDir() + "/dh.pem"; }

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

    CopyBounded(app.pkcs8Password, size && (data[0] & 1) ? "pw" : "");
    DhParamsInfo info;
    const bool ok = InspectDhParams(path, info);
    if (ok != info.ok || ok == !info.error.empty()) std::abort();
    if (ERR_peek_error() != 0) std::abort();
    if (ok && (info.primeBits < 0 || info.isNamedGroup == info.groupName.empty())) std::abort();
    if (info.validGroup && info.primeBits > kMaxCheckedDhPrimeBits) std::abort();
    return 0;
}
