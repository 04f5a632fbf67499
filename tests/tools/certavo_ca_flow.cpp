// Command-line probe of the CA flows through the command builder and the internal runner:
//   certavo_ca_flow DIR CNF KEYTYPE MODE [--csr FILE] [--ca-password PW] [--serial VALUE] [--delete-csr]
// MODE is new-ca, new-ca-ee, existing-ee, external (signs FILE with the CA in DIR) or request (the request flow,
// a new key and csr.csr). Runs in DIR with the form's initial file names, usePKI on (demoCA made there) and no
// key cipher, VALUE in the form's serial field and, with --delete-csr, "Delete CSR after signing" on; prints the
// runner's transcript and the status line; exits 0 only when the status ends at the success level.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "generation/command_builder.h"
#include "generation/pkcs8_cipher.h"
#include "generation/runner.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "util/text_copy.h"

namespace {

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s DIR CNF KEYTYPE MODE [--csr FILE] [--ca-password PW] [--serial VALUE] [--delete-csr]\n",
                 self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc < 5) return Usage(argv[0]);
    const std::string mode = argv[4];
    std::string csr, caPassword, serial;
    bool deleteCsr = false;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--delete-csr") {
            deleteCsr = true;
            continue;
        }
        if (i + 1 >= argc) return Usage(argv[0]);
        if (option == "--csr")
            csr = argv[++i];
        else if (option == "--ca-password")
            caPassword = argv[++i];
        else if (option == "--serial")
            serial = argv[++i];
        else
            return Usage(argv[0]);
    }
    char* end = nullptr;
    const long keyType = std::strtol(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0' || !IsValidKeyType(static_cast<int>(keyType))) return Usage(argv[0]);
    if (mode != "new-ca" && mode != "new-ca-ee" && mode != "existing-ee" && mode != "external" && mode != "request")
        return Usage(argv[0]);
    if (mode == "external" && csr.empty()) return Usage(argv[0]);
    if (::chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 2;
    }

    std::string err;
    if (!LoadProviders(err)) {
        std::fprintf(stderr, "%s", err.c_str());
        return 1;
    }
    app.usePKI = true;
    InitCryptoState();
    const auto none = std::find(app.cipherNames.begin(), app.cipherNames.end(), "None (cleartext)");
    if (none != app.cipherNames.end()) SelectPkcs8Cipher(app, static_cast<int>(none - app.cipherNames.begin()));

    app.certType = mode == "request" ? kCertCsr : kCertCaSignedTls;
    RecomputeCertTypeFlags(app);
    app.keyType = static_cast<int>(keyType);
    RecomputeKeyFlags(app);
    CopyBounded(app.caCnfFilename, argv[2]);
    CopyBounded(app.cnfFilename, argv[2]);
    app.selectedSection = "v3_ca_tls";
    app.eeSection = "v3_tls";
    CopyBounded(app.caPassword, caPassword);
    app.useExistingCA = mode == "existing-ee" || mode == "external";
    app.createEndEntity = mode != "new-ca";
    app.signExternalCsr = mode == "external";
    CopyBounded(app.externalCsrFilename, csr);
    CopyBounded(app.certSerialNumber, serial);
    app.deleteCsrAfterSigning = deleteCsr;
    app.csrNewKey = mode == "request";

    const std::string command = BuildOpensslCommand(app.certType, app.subject, app.caSubject);
    if (!command.empty()) ClearOutputAndRunInternalCommand(command);
    std::printf("%s", app.outputText.c_str());
    std::printf("status (%d): %s\n", app.statusLevel, app.statusText.c_str());
    return app.statusLevel == kStatusSuccess ? 0 : 1;
}
