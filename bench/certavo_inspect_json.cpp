// certavo_inspect_json FILE: the certificate's JSON form on standard output (exit 0), or the failure text on
// standard error (exit 1). The whole-process side of inspect_vs_openssl.sh.
#include <cstdio>
#include <string>

#include "inspect/cert_inspect.h"
#include "settings/app_state.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::string failure;
    if (!InspectCertificate(argv[1], failure) || !app.inspectedCert) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    std::string json = app.inspectedCert->ToJson();
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}
