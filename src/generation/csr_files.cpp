#include "generation/csr_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

bool OpenForWrite(const char* fn, const std::string& path, X509_REQ* req, FilePtr& file, std::string& err) {
    if (req == nullptr) {
        err = std::string(fn) + ": CSR pointer is null.";
        return false;
    }
    file.reset(std::fopen(path.c_str(), "wb"));
    if (!file) {
        err = std::string(fn) + ": failed to open file '" + path + "' for writing.";
        return false;
    }
    return true;
}

bool OpenForRead(const char* fn, const std::string& path, X509_REQ** out, FilePtr& file, std::string& err) {
    if (out != nullptr) *out = nullptr;
    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) {
        err = std::string(fn) + ": failed to open file '" + path + "' for reading.";
        return false;
    }
    return true;
}

}  // namespace

bool write_csr_pem(const std::string& path, X509_REQ* req, std::string& err) {
    FilePtr file;
    if (!OpenForWrite("write_csr_pem", path, req, file, err)) return false;
    ERR_clear_error();
    // fclose flushes: a full disk shows up there, not in the encoder.
    if (PEM_write_X509_REQ(file.get(), req) != 1 || std::fclose(file.release()) != 0) {
        err = "write_csr_pem: PEM_write_X509_REQ() failed.\n" + DrainOpenSslErrors();
        return false;
    }
    return true;
}

bool write_csr_der(const std::string& path, X509_REQ* req, std::string& err) {
    FilePtr file;
    if (!OpenForWrite("write_csr_der", path, req, file, err)) return false;
    ERR_clear_error();
    if (i2d_X509_REQ_fp(file.get(), req) != 1 || std::fclose(file.release()) != 0) {
        err = "write_csr_der: i2d_X509_REQ_fp() failed.\n" + DrainOpenSslErrors();
        return false;
    }
    return true;
}

bool read_csr_pem(const std::string& path, X509_REQ** out, std::string& err) {
    FilePtr file;
    if (!OpenForRead("read_csr_pem", path, out, file, err)) return false;
    ERR_clear_error();
    // Without a callback an encrypted block asks for a pass phrase on the terminal.
    X509ReqPtr req(PEM_read_X509_REQ(file.get(), nullptr, NoPromptPemPassword, nullptr));
    file.reset();
    if (!req) {
        err = "read_csr_pem: PEM_read_X509_REQ() failed.\n" + DrainOpenSslErrors();
        return false;
    }
    *out = req.release();
    return true;
}

bool read_csr_der(const std::string& path, X509_REQ** out, std::string& err) {
    FilePtr file;
    if (!OpenForRead("read_csr_der", path, out, file, err)) return false;
    ERR_clear_error();
    X509ReqPtr req(d2i_X509_REQ_fp(file.get(), nullptr));
    file.reset();
    if (!req) {
        err = "read_csr_der: d2i_X509_REQ_fp() failed.\n" + DrainOpenSslErrors();
        return false;
    }
    *out = req.release();
    return true;
}

bool read_csr_auto(const std::string& path, X509_REQ** out, std::string& err) {
    if (read_csr_pem(path, out, err)) return true;
    const std::string pemMessage = err;
    err.clear();
    if (read_csr_der(path, out, err)) return true;
    const std::string derMessage = err;
    err = "read_csr_auto: failed to parse '" + path + "' as PEM or DER CSR.\n" + "PEM error:\n" + pemMessage + "\n" +
          "DER error:\n" + derMessage + "\n";
    return false;
}
