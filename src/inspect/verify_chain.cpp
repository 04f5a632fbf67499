#include "inspect/verify_chain.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>

#include "util/files.h"
#include "util/openssl_errors.h"
#include "util/pem_or_der.h"

namespace {

// OpenSSL's one-line form ("/C=../CN=..") into a 512-byte buffer; fallback when it cannot be printed.
std::string OneLineName(const X509_NAME* name, const char* fallback) {
    if (!name) return fallback;
    char buf[512];
    buf[0] = '\0';
    if (!X509_NAME_oneline(name, buf, sizeof buf)) return fallback;
    return buf;
}

// Each input file is read whole, as the inspectors read theirs (ReadRegularFile): anything but a regular file
// within its limit counts as a file that does not open, and one over the limit gets a verdict that names it.
bool ReadInput(const std::string& path, std::size_t maxSize, const char* role, std::vector<unsigned char>& bytes,
               std::string& verdict) {
    ReadFailure failure = ReadFailure::kNone;
    if (ReadRegularFile(path, bytes, maxSize, &failure)) return true;
    if (failure == ReadFailure::kTooLarge)
        verdict = std::string("FAILED: the ") + role + " " + DescribeFileTooLarge(path, maxSize);
    return false;
}

X509Ptr ReadTargetCertificate(const std::vector<unsigned char>& bytes) {
    return ReadPemOrDer<X509Ptr>(bytes, PEM_read_bio_X509, d2i_X509_bio);
}

// The next certificate block as `openssl verify -CAfile` reads it: a "TRUSTED CERTIFICATE" with its trust and
// reject settings (which the verification then applies), "CERTIFICATE" and "X509 CERTIFICATE" as plain ones;
// other blocks are skipped. Null at the end of the file or at a block that does not decode.
X509* ReadPemCertificate(BIO* bio) {
    char* name = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // Asked for the trusted label, the reader takes all three.
    if (PEM_bytes_read_bio(&data, &length, &name, PEM_STRING_X509_TRUSTED, bio, NoPromptPemPassword, nullptr) != 1)
        return nullptr;
    const unsigned char* p = data;
    X509* cert = std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0 ? d2i_X509_AUX(nullptr, &p, length)
                                                                 : d2i_X509(nullptr, &p, length);
    OPENSSL_free(name);
    OPENSSL_free(data);
    return cert;
}

X509CrlPtr ReadCrl(const std::vector<unsigned char>& bytes) {
    return ReadPemOrDer<X509CrlPtr>(bytes, PEM_read_bio_X509_CRL, d2i_X509_CRL_bio);
}

// Every PEM certificate of bytes, else one DER certificate from the start.
int CertificatesFromBytes(const std::vector<unsigned char>& bytes, std::vector<X509Ptr>& out) {
    // The reader ends on an end-of-file error, and a DER probe of a text file fails: neither is news.
    ScopedErrMark mark;
    int count = 0;
    BioPtr bio = BytesReader(bytes);
    while (X509* cert = bio ? ReadPemCertificate(bio.get()) : nullptr) {
        out.emplace_back(cert);
        ++count;
    }
    if (count == 0) {
        bio = BytesReader(bytes);
        if (X509* cert = bio ? d2i_X509_bio(bio.get(), nullptr) : nullptr) {
            out.emplace_back(cert);
            count = 1;
        }
    }
    return count;
}

const char kContextFailure[] = "FAILED: could not initialise the verification context.";

// The store takes its own reference to each anchor; ours goes with the vector.
bool AddTrustAnchors(X509_STORE* store, const std::string& trustPath, std::string& verdict) {
    std::vector<X509Ptr> anchors;
    std::vector<unsigned char> bytes;
    if (!ReadInput(trustPath, kMaxInspectedFileSize, "trust file", bytes, verdict)) {
        if (verdict.empty()) verdict = "FAILED: no trust-anchor certificates could be read from: " + trustPath;
        return false;
    }
    if (CertificatesFromBytes(bytes, anchors) <= 0) {
        verdict = "FAILED: no trust-anchor certificates could be read from: " + trustPath;
        return false;
    }
    for (const X509Ptr& anchor : anchors) X509_STORE_add_cert(store, anchor.get());
    return true;
}

bool ReadIntermediates(const std::string& intermediatesPath, X509StackPtr& untrusted, std::string& verdict) {
    std::vector<X509Ptr> intermediates;
    std::vector<unsigned char> bytes;
    if (!ReadInput(intermediatesPath, kMaxInspectedFileSize, "intermediates file", bytes, verdict)) {
        if (verdict.empty())
            verdict = "FAILED: no certificates could be read from the intermediates file: " + intermediatesPath;
        return false;
    }
    if (CertificatesFromBytes(bytes, intermediates) <= 0) {
        verdict = "FAILED: no certificates could be read from the intermediates file: " + intermediatesPath;
        return false;
    }
    untrusted.reset(sk_X509_new_null());
    if (!untrusted) {
        verdict = kContextFailure;
        return false;
    }
    for (X509Ptr& cert : intermediates) {
        if (!sk_X509_push(untrusted.get(), cert.get())) {
            verdict = kContextFailure;
            return false;
        }
        cert.release();
    }
    return true;
}

bool AddRevocationCheck(X509_STORE* store, const std::string& crlPath, X509CrlPtr& crl, std::string& verdict) {
    std::vector<unsigned char> bytes;
    if (!ReadInput(crlPath, kMaxCrlFileSize, "CRL file", bytes, verdict)) {
        if (verdict.empty()) verdict = "FAILED: revocation checking is ON but the CRL could not be read: " + crlPath;
        return false;
    }
    crl = ReadCrl(bytes);
    if (!crl) {
        verdict = "FAILED: revocation checking is ON but the CRL could not be read: " + crlPath;
        return false;
    }
    X509_STORE_add_crl(store, crl.get());
    // Only the leaf; CRL_CHECK_ALL would extend it to the whole chain.
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    return true;
}

// The chain the context holds after the run: complete after success, as far as it was built after a failure.
void DescribeBuiltChain(X509_STORE_CTX* ctx, std::vector<std::string>& chain) {
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx);
    if (!built) return;
    for (int i = 0; i < sk_X509_num(built); ++i) {
        const X509* cert = sk_X509_value(built, i);
        chain.push_back("depth " + std::to_string(i) + ": " + OneLineName(X509_get_subject_name(cert), "?") +
                        "   (issued by " + OneLineName(X509_get_issuer_name(cert), "") + ")");
    }
}

std::string FailureVerdict(X509_STORE_CTX* ctx) {
    const int code = X509_STORE_CTX_get_error(ctx);
    const int depth = X509_STORE_CTX_get_error_depth(ctx);
    const X509* current = X509_STORE_CTX_get_current_cert(ctx);
    const std::string subject = current ? OneLineName(X509_get_subject_name(current), "?") : "?";
    return "FAILED at depth " + std::to_string(depth) + " (" + subject + "): " + X509_verify_cert_error_string(code);
}

}  // namespace

int ReadCertificatesFromFile(const std::string& path, std::vector<X509Ptr>& out) {
    std::vector<unsigned char> bytes;
    if (!ReadRegularFile(path, bytes)) return -1;
    return CertificatesFromBytes(bytes, out);
}

bool VerifyCertificateChain(const std::string& certPath, const std::string& trustPath,
                            const std::string& intermediatesPath, const std::string& crlPath, bool checkCrl,
                            std::string& verdict, std::vector<std::string>& chain) {
    // The queue must be empty whenever the verification returns; declared first, so it ends after every free.
    ScopedErrMark clearErrors(ScopedErrMark::kEmptyQueue);
    verdict.clear();
    chain.clear();

    std::vector<unsigned char> targetBytes;
    if (!ReadInput(certPath, kMaxInspectedFileSize, "certificate file", targetBytes, verdict) && !verdict.empty())
        return false;
    X509Ptr target = ReadTargetCertificate(targetBytes);
    if (!target) {
        verdict = "FAILED: could not load the certificate (PEM or DER): " + certPath;
        return false;
    }

    X509StorePtr store(X509_STORE_new());
    if (!store) {
        verdict = "FAILED: X509_STORE_new failed.";
        return false;
    }
    if (!AddTrustAnchors(store.get(), trustPath, verdict)) return false;

    X509StackPtr untrusted;
    if (!intermediatesPath.empty() && !ReadIntermediates(intermediatesPath, untrusted, verdict)) return false;

    X509CrlPtr crl;
    if (checkCrl && !AddRevocationCheck(store.get(), crlPath, crl, verdict)) return false;

    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || !X509_STORE_CTX_init(ctx.get(), store.get(), target.get(), untrusted.get())) {
        verdict = kContextFailure;
        return false;
    }

    const bool ok = X509_verify_cert(ctx.get()) > 0;
    DescribeBuiltChain(ctx.get(), chain);

    if (ok) {
        verdict = "VALID - chain of " + std::to_string(chain.size()) + " certificate(s)";
        if (checkCrl) verdict += ", revocation checked against the CRL";
        return true;
    }
    verdict = FailureVerdict(ctx.get());
    return false;
}
