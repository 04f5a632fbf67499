// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as a certificate request.
#include <openssl/err.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect/csr_inspect.h"
#include "settings/app_state.h"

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

const char* const kNames[] = {"input.csr", "input.pem", "input.der", "input"};

void RemoveWorkDir() {
    for (const char* name : kNames) ::unlink((WorkDir() + "/" + name).c_str());
    ::rmdir(WorkDir().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WorkDir();
    std::atexit(RemoveWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WorkDir() + "/" + kNames[size ? data[0] % 4 : 0];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    const bool ok = InspectCsr(path.c_str());
    if (!app.inspectedCsr) std::abort();
    const CsrInfo& info = *app.inspectedCsr;
    // A success has no error text and a fingerprint or its warning; a failure has only its error.
    if (ok == !info.error.empty()) std::abort();
    if (!ok && (!info.der.empty() || !info.warnings.empty())) std::abort();
    if (ERR_peek_error() != 0) std::abort();
    info.SignatureHex();
    for (const CsrUnknownAttribute& a : info.unknownAttributes) a.DerHex();
    app.inspectedCsr.reset();
    return 0;
}
