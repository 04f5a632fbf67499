// libFuzzer target: arbitrary bytes as a file that the Inspect tab is asked to load as a certificate.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect/cert_inspect.h"
#include "inspect/classify.h"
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

const char* const kNames[] = {"input.crt", "input.pem", "input.der", "input"};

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
    // The first byte picks the file name, so both the label and the extension paths are taken.
    std::string path = WorkDir() + "/" + kNames[size ? data[0] % 4 : 0];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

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
