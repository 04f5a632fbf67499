// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as DH parameters. The first
// byte picks the PKCS#8 password the key reader is offered.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "inspect/dh_inspect.h"
#include "settings/app_state.h"
#include "util/text_copy.h"

namespace {

const char* const kInputName = "dh.pem";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpWorkDir();
    fuzz::LoadBothProviders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(kInputName, data, size);

    CopyBounded(app.inspectPkcs8Password, size && (data[0] & 1) ? "pw" : "");
    DhParamsInfo info;
    const bool ok = InspectDhParams(path, info);
    if (ok != info.ok || ok == !info.error.empty()) std::abort();
    if (ERR_peek_error() != 0) std::abort();
    if (ok && (info.primeBits < 0 || info.isNamedGroup == info.groupName.empty())) std::abort();
    // Above the bound only a group the library knows by name is checked.
    if (info.validGroup && info.primeBits > kMaxCheckedDhPrimeBits && !info.isNamedGroup) std::abort();
    return 0;
}
