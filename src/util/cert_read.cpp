/*
 * Loads a certificate from a file read whole and within the size bound by ReadRegularFile.
 * ReadPemOrDer tries PEM first and then, when asked, DER.
 */
#include "util/cert_read.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <vector>

#include "util/openssl_errors.h"
#include "util/pem_or_der.h"

namespace {

// No DER attempt: the callers that take PEM only keep doing so.
X509* NoDer(BIO*, X509**) { return nullptr; }

}  // namespace

X509Ptr ReadCertificateFile(const std::string& path, bool derToo, ReadFailure* unread) {
    std::vector<unsigned char> bytes;
    ReadFailure failure = ReadFailure::kNone;
    const bool read = ReadRegularFile(path, bytes, kMaxInspectedFileSize, &failure);
    // A successful read reports kNone even when no certificate parses, so a caller can tell an
    // unreadable file from one with no certificate.
    if (unread != nullptr) *unread = read ? ReadFailure::kNone : failure;
    if (!read) return nullptr;
    return derToo ? ReadPemOrDer<X509Ptr>(bytes, PEM_read_bio_X509, d2i_X509_bio)
                  : ReadPemOrDer<X509Ptr>(bytes, PEM_read_bio_X509, NoDer);
}

X509Ptr ReadCertificateFileAnyForm(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!ReadRegularFile(path, bytes)) return nullptr;
    return ReadPemOrDer<X509Ptr>(bytes, PEM_read_bio_X509_AUX, d2i_X509_bio);
}
