/*
 * Encodes certificate requests as PEM or DER and reads them back. Each writer encodes the request
 * into a memory BIO first and then hands the bytes to WriteFileAtomic, so the file is written in
 * one step. Each reader opens the path as a regular stream, parses it, and closes the file before
 * checking the result. read_csr_auto tries the PEM reader and then the DER reader on the same
 * path, and on a double failure joins both messages.
 */
#include "generation/csr_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "util/file_replace.h"
#include "util/files.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

// Encodes into memory, then replaces the file whole: a failure or a kill never leaves a truncated request.
bool WriteRequest(const char* fn, const char* call, const std::string& path, X509_REQ* req, bool der,
                  std::string& err) {
    if (req == nullptr) {
        err = std::string(fn) + ": CSR pointer is null.";
        return false;
    }
    ERR_clear_error();
    BioPtr bio(BIO_new(BIO_s_mem()));
    // A missing BIO counts as failed encoding (0), so the single size check below covers
    // allocation, encoding and empty output.
    const int encoded = !bio ? 0 : der ? i2d_X509_REQ_bio(bio.get(), req) : PEM_write_bio_X509_REQ(bio.get(), req);
    char* data = nullptr;
    const long size = encoded == 1 ? BIO_get_mem_data(bio.get(), &data) : 0;
    if (size <= 0) {
        err = std::string(fn) + ": " + call + " failed.\n" + DrainOpenSslErrors();
        return false;
    }
    std::string ioErr;
    // Only an open failure gets a message naming the path; any other write failure reuses the
    // encode call's name with the drained OpenSSL errors.
    if (WriteFileAtomic(path, data, static_cast<std::size_t>(size), kPublicFileMode, ioErr)) return true;
    if (IsOpenFailure(ioErr))
        err = std::string(fn) + ": failed to open file '" + path + "' for writing.";
    else
        err = std::string(fn) + ": " + call + " failed.\n" + DrainOpenSslErrors();
    return false;
}

bool OpenForRead(const char* fn, const std::string& path, X509_REQ** out, FilePtr& file, std::string& err) {
    // *out is cleared before anything can fail, so a failed open or parse always leaves it null.
    if (out != nullptr) *out = nullptr;
    file = OpenRegularStream(path);  // a FIFO or a device would hold the window
    if (!file) {
        err = std::string(fn) + ": failed to open file '" + path + "' for reading.";
        return false;
    }
    return true;
}

}  // namespace

bool write_csr_pem(const std::string& path, X509_REQ* req, std::string& err) {
    return WriteRequest("write_csr_pem", "PEM_write_X509_REQ()", path, req, false, err);
}

bool write_csr_der(const std::string& path, X509_REQ* req, std::string& err) {
    return WriteRequest("write_csr_der", "i2d_X509_REQ_fp()", path, req, true, err);
}

bool read_csr_pem(const std::string& path, X509_REQ** out, std::string& err) {
    FilePtr file;
    if (!OpenForRead("read_csr_pem", path, out, file, err)) return false;
    ERR_clear_error();
    // Without a callback an encrypted block asks for a pass phrase on the terminal.
    X509ReqPtr req(PEM_read_X509_REQ(file.get(), nullptr, NoPromptPemPassword, nullptr));
    // The stream is closed right after parsing, before the result is checked, so no return path
    // keeps the file open.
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
    // Cleared so that a DER success returns with err empty and a DER failure holds only the DER
    // reader's own text.
    err.clear();
    if (read_csr_der(path, out, err)) return true;
    const std::string derMessage = err;
    err = "read_csr_auto: failed to parse '" + path + "' as PEM or DER CSR.\n" + "PEM error:\n" + pemMessage + "\n" +
          "DER error:\n" + derMessage + "\n";
    return false;
}
