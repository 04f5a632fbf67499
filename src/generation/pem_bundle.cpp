#include "generation/pem_bundle.h"

#include <openssl/pem.h>

#include <vector>

#include "util/file_replace.h"
#include "util/files.h"
#include "util/ossl_ptr.h"

std::string PemBundlePathFor(const std::string& certPath) {
    std::size_t slash = certPath.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = certPath.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) return certPath + "_bundle.pem";
    return certPath.substr(0, dot) + "_bundle.pem";
}

bool WritePemBundle(const std::string& keyPath, X509* cert, const std::string& certPath, std::string& err) {
    const std::string bundlePath = PemBundlePathFor(certPath);
    auto fail = [&]() {
        err = "Failed to write PEM bundle: " + bundlePath;
        return false;
    };
    // The key file is read as every key reader reads it: a FIFO or a huge file is refused at once.
    std::vector<unsigned char> bytes;
    ReadFailure unread = ReadFailure::kNone;
    if (!ReadRegularFile(keyPath, bytes, kMaxInspectedFileSize, &unread) && unread == ReadFailure::kTooLarge) {
        err = "Failed to write PEM bundle: " + bundlePath + " (" +
              DescribeFileTooLarge(keyPath, kMaxInspectedFileSize) + ")";
        return false;
    }
    if (bytes.empty() || cert == nullptr) return fail();
    // The certificate comes from memory as PEM: the certificate file may be DER.
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return fail();
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0) return fail();
    bytes.insert(bytes.end(), data, data + size);
    std::string ioErr;
    if (!WriteSecretFile(bundlePath, bytes, ioErr)) return fail();
    return true;
}
