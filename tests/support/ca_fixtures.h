// Certificates, CA directories and openssl "ca" configurations for the CA tests and benchmarks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/ossl_ptr.h"

namespace ca_test {

// "EC" (P-256), "ED25519", "RSA" (2048 bits) or "DSA" (2048 bits).
EvpPkeyPtr MakeKey(const std::string& type);

struct CertParams {
    std::string subject = "/CN=leaf";               // one-line form, "/" + short name + "=" + value
    std::vector<unsigned char> serial{0x10, 0x00};  // big-endian bytes as stored
    std::string notAfter;                           // RFC 5280 text (YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ); "" = 30 days
    bool isCa = false;
};

// Signed by issuerKey under issuerCert's subject, or self-signed when issuerCert is null.
X509Ptr MakeCert(const CertParams& params, EVP_PKEY* key, const X509* issuerCert, EVP_PKEY* issuerKey);

std::string CertToPem(const X509* cert);
// cacert.pem and private/cakey.pem inside caDir (PKCS#8, AES-256-CBC when password is not empty).
void WriteCaFiles(const std::string& caDir, const X509* cert, EVP_PKEY* key, const std::string& password = "");
// A self-signed EC CA certificate under subject, written into caDir by WriteCaFiles (no password).
struct TestCa {
    EvpPkeyPtr key;
    X509Ptr cert;
};
TestCa WriteNewCa(const std::string& caDir, const std::string& subject);

// A minimal openssl "ca" configuration that points into caDir; returns its path (caDir/../ca.cnf).
std::string WriteOpenSslCaConfig(const std::string& caDir);

unsigned FileMode(const std::string& path);  // permission bits, 0 when missing

// A shell run: Shell (support/oracle.h) with stdout and stderr together.
using ShellRun = CommandOutput;
using ::Shell;

// Writes to regular files fail with EFBIG past limit bytes while it lives (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long oldCur_ = 0, oldMax_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// Makes change once, right after the read-th read of a CA file from now on (counted from 1), so between that
// read and the write that follows it; nothing is changed after this ends. done() says whether it was made.
class ChangeAfterCaFileRead {
public:
    ChangeAfterCaFileRead(int read, std::function<void()> change);
    ~ChangeAfterCaFileRead();
    ChangeAfterCaFileRead(const ChangeAfterCaFileRead&) = delete;
    ChangeAfterCaFileRead& operator=(const ChangeAfterCaFileRead&) = delete;
    bool done() const { return reads_ >= read_; }

private:
    int read_;
    int reads_ = 0;
};

}  // namespace ca_test
