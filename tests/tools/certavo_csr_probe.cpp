// Test-support program: the request flow, the Name Constraints check and the CA storage for oracle checks.
//   certavo_csr_probe request DIR CNF KEYTYPE SAN   runs the form's "req -new" command in DIR with a new key of
//                                                   KEYTYPE (no key cipher); prints the transcript and status,
//                                                   exit 0 only on success
//   certavo_csr_probe nc CERT CACERT                "OK" (exit 0) or the refusal (exit 1)
//   certavo_csr_probe store DIR KEY CERT PASSWORD   SaveCaToWorkspace in DIR with caPassword PASSWORD (exit 0
//                                                   when both files were written)
// Unreadable input exits 2.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "generation/ca_storage.h"
#include "generation/command_builder.h"
#include "generation/name_constraints.h"
#include "generation/runner.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "util/files.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"
#include "util/text_copy.h"

namespace {

// Returns 2, the same code used for unreadable input, so a wrong subcommand or argument count is
// not confused with a refusal (1).
int Usage() {
    std::fputs("usage: certavo_csr_probe request DIR CNF KEYTYPE SAN | nc CERT CACERT | store DIR KEY CERT PASSWORD\n",
               stderr);
    return 2;
}

// PEM or DER.
X509Ptr LoadCert(const std::string& path) {
    std::vector<unsigned char> bytes = ReadFileBytes(path);
    ScopedErrMark mark;
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    X509Ptr cert;
    if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, NoPromptPemPassword, nullptr));
    // The PEM attempt comes first; when it yields nothing, the same bytes are parsed again as DER
    // from their start.
    if (!cert) {
        const unsigned char* p = bytes.data();
        cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    }
    return cert;
}

// Reads PEM only, from the file directly; the result is null when the file cannot be opened or
// holds no private key that parses.
EvpPkeyPtr LoadKey(const std::string& path) {
    ScopedErrMark mark;
    BioPtr bio(BIO_new_file(path.c_str(), "rb"));
    return EvpPkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPromptPemPassword, nullptr) : nullptr);
}

// When std::filesystem::absolute fails, the path is returned unchanged rather than empty.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.string();
}

int Request(const std::string& dir, const std::string& cnf, const char* keyType, const std::string& san) {
    char* end = nullptr;
    const long type = std::strtol(keyType, &end, 10);
    // Rejects an empty KEYTYPE and trailing text; "3x" stops at 'x' and goes to Usage.
    if (end == keyType || *end != '\0') return Usage();
    // Resolved before the chdir below, since a relative CNF would otherwise be looked up inside
    // DIR.
    const std::string cnfPath = Absolute(cnf);
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
        return 2;
    }
    app.usePKI = false;
    InitCryptoState();
    // Set after InitCryptoState so its cipher choice is overridden; the new key is written with no
    // key cipher.
    app.pkcs8EvpCipher = nullptr;
    app.encryptTraditional = false;
    app.certType = kCertCsr;
    app.keyType = static_cast<int>(type);
    app.csrNewKey = true;
    CopyBounded(app.csrSanEntries, san);
    CopyBounded(app.cnfFilename, cnfPath);
    // Derived flags are recomputed only after certType and keyType are in place.
    RecomputeCertTypeFlags(app);
    RecomputeKeyFlags(app);
    const std::string command = BuildOpensslCommand(app.certType, app.subject, app.caSubject);
    // An empty command is not run; the status printed is then whatever the builder left.
    if (!command.empty()) ClearOutputAndRunInternalCommand(command);
    std::printf("%s", app.outputText.c_str());
    std::printf("%s\n", app.statusText.c_str());
    return app.statusLevel == kStatusSuccess ? 0 : 1;
}

// Exit codes: 2 when either file is not a certificate, 1 with the refusal text, 0 with "OK".
int NameConstraints(const std::string& certPath, const std::string& caPath) {
    X509Ptr cert = LoadCert(certPath);
    X509Ptr ca = LoadCert(caPath);
    if (!cert || !ca) {
        std::fprintf(stderr, "not a certificate: %s\n", (!cert ? certPath : caPath).c_str());
        return 2;
    }
    std::string err;
    if (!CheckNameConstraints(cert.get(), ca.get(), err)) {
        std::printf("%s\n", err.c_str());
        return 1;
    }
    std::printf("OK\n");
    return 0;
}

// Key and certificate are read before entering DIR, from the absolute paths main made, so relative
// arguments still refer to the caller's folder.
int Store(const std::string& dir, const std::string& keyPath, const std::string& certPath, const char* password) {
    EvpPkeyPtr key = LoadKey(keyPath);
    X509Ptr cert = LoadCert(certPath);
    if (!key || !cert) {
        std::fprintf(stderr, "unreadable input: %s\n", (!key ? keyPath : certPath).c_str());
        return 2;
    }
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
        return 2;
    }
    CopyBounded(app.caPassword, password);
    return SaveCaToWorkspace(key.get(), cert.get()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc < 2) return Usage();
    std::string err;
    if (!LoadProviders(err)) {
        std::fprintf(stderr, "%s", err.c_str());
        return 2;
    }
    const std::string command = argv[1];
    if (command == "request" && argc == 6) return Request(argv[2], argv[3], argv[4], argv[5]);
    if (command == "nc" && argc == 4) return NameConstraints(argv[2], argv[3]);
    // argc 6 means the program name, "store" and four arguments; the paths are made absolute here,
    // before Store changes directory.
    if (command == "store" && argc == 6) return Store(argv[2], Absolute(argv[3]), Absolute(argv[4]), argv[5]);
    return Usage();
}
