// Test-support program: exposes a few util helpers to the oracle checks of the tests and of CI.
//   certavo_util_probe base64 FILE              Base64Encode of the file's bytes
//   certavo_util_probe fingerprint CERT         SHA-256 fingerprint of a PEM or DER certificate, colon hex
//   certavo_util_probe keyload FILE PASSWORD    "OK" (exit 0) or the key-load sentence (exit 1)
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "util/base64.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/key_load_error.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

int Usage() {
    std::fputs("usage: certavo_util_probe base64 FILE | fingerprint CERT | keyload FILE PASSWORD\n", stderr);
    return 2;
}

int Base64(const char* path) {
    std::printf("%s\n", Base64Encode(ReadFileBytes(path)).c_str());
    return 0;
}

int Fingerprint(const char* path) {
    std::vector<unsigned char> bytes = ReadFileBytes(path);
    X509Ptr cert;
    {
        ScopedErrMark mark;
        BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, NoPromptPemPassword, nullptr));
        if (!cert) {
            const unsigned char* p = bytes.data();
            cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
        }
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), md, &len) != 1) {
        std::fprintf(stderr, "not a certificate: %s\n", path);
        return 1;
    }
    std::printf("%s\n", FormatColonHexBytes(md, md + len).c_str());
    return 0;
}

int KeyLoad(const char* path, const char* password) {
    ERR_clear_error();
    BioPtr bio(BIO_new_file(path, "rb"));
    EvpPkeyPtr key;
    if (bio) key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPromptPemPassword, const_cast<char*>(password)));
    if (!key) {
        std::printf("%s\n", DescribePrivateKeyLoadError(path).c_str());
        return 1;
    }
    std::printf("OK\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "base64" && argc == 3) return Base64(argv[2]);
    if (command == "fingerprint" && argc == 3) return Fingerprint(argv[2]);
    if (command == "keyload" && argc == 4) return KeyLoad(argv[2], argv[3]);
    return Usage();
}
