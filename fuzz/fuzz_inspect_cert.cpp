// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as a certificate.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "inspect/cert_inspect.h"
#include "inspect/classify.h"
#include "settings/app_state.h"

namespace {

const char* const kNames[] = {"input.crt", "input.pem", "input.der", "input"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the file name, so both the label and the extension paths are taken.
    const std::string path = fuzz::WriteInput(kNames[size ? data[0] % 4 : 0], data, size);

    FileKind kind = ClassifyFile(path.c_str());
    if (kind < kFileCertificate || kind > kFileUnknown) std::abort();

    std::string failure;
    bool ok = InspectCertificate(path.c_str(), failure);
    if (ok != static_cast<bool>(app.inspectedCert) || ok == !failure.empty()) std::abort();
    if (app.inspectedCert) {
        const CertInfo& info = *app.inspectedCert;
        bool replaced = false;
        std::string json = info.ToJson(&replaced);
        if (json.empty()) std::abort();
        DescribeSignatureAlgorithm(info.signature);
        SerialHexToDecimal(info.serial);
        SignatureColorName(info.signature);
    }
    // The parser also sees text that no certificate gives it.
    SerialHexToDecimal(std::string(reinterpret_cast<const char*>(data), size < 256 ? size : 256));
    app.inspectedCert.reset();
    return 0;
}
