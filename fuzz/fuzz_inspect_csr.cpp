// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as a certificate request.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "inspect/csr_inspect.h"
#include "settings/app_state.h"

namespace {

const char* const kNames[] = {"input.csr", "input.pem", "input.der", "input"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(kNames[size ? data[0] % 4 : 0], data, size);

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
