/*
 * Writes a new CA's key and certificate into the "demoCA" workspace and writes an encrypted CA key
 * to a chosen path. Each key write goes through WriteKeyFile, which encodes the PEM in memory and
 * streams it into a PendingSecretFile that CommitSecretFile finishes. Certificates go through
 * CertificatePem and ReplaceCaFile instead. caPassword from the shared app state decides
 * encryption. SaveCaToWorkspace writes the key before the certificate, so a failed certificate
 * write leaves the new key in place and returns false.
 */
#include "generation/ca_storage.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ca/ca_file.h"
#include "generation/key_writers.h"
#include "platform/file_protection.h"
#include "settings/app_state.h"
#include "util/file_replace.h"
#include "util/ossl_ptr.h"

namespace fs = std::filesystem;

namespace {

// Encrypts under caPassword when cipher is set. The key never reaches the disk outside a 0600 temporary file,
// and the old file stays whole until the new one is complete.
bool WriteKeyFile(EVP_PKEY* key, const EVP_CIPHER* cipher, PendingSecretFile& file) {
    std::string pem;
    std::string ioErr;
    const bool encoded = EncodePrivateKeyPem(key, cipher, app.caPassword, false, pem);
    // Short-circuits: when encoding failed nothing is written, and false reaches CommitSecretFile
    // as the outcome.
    const bool written = encoded && std::fwrite(pem.data(), 1, pem.size(), file.stream) == pem.size();
    // Drops whatever the encoder or its checks queued so it cannot surface in a later, unrelated
    // OpenSSL error report.
    ERR_clear_error();
    return CommitSecretFile(file, written, ioErr);
}

// Returns "" for a null certificate, a BIO that failed to allocate, a failed PEM write or an empty
// buffer; callers treat "" as failure.
std::string CertificatePem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || cert == nullptr || PEM_write_bio_X509(bio.get(), cert) != 1) return "";
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : "";
}

}  // namespace

bool SaveCaToWorkspace(EVP_PKEY* key, X509* cert) {
    const fs::path base = "demoCA";
    const fs::path privateDir = base / "private";
    const std::string keyPath = kWorkspaceCaKeyFile;

    // Failures here show up as the key file failing to open.
    std::error_code ec;
    fs::create_directories(base, ec);
    ::mkdir(privateDir.c_str(), 0700);

    PendingSecretFile file;
    std::string ioErr;
    if (!OpenSecretFileForWrite(keyPath, file, ioErr)) return false;
    // An empty passphrase writes the workspace key in clear; any passphrase selects AES-256-CBC.
    const EVP_CIPHER* cipher = app.caPassword[0] != '\0' ? EVP_aes_256_cbc() : nullptr;
    if (!WriteKeyFile(key, cipher, file)) return false;
    // Only logged: a failed tightening does not fail the save.
    if (!TightenDacl(keyPath)) std::fprintf(stderr, "[cakey] DACL tightening failed for: %s\n", keyPath.c_str());

    return SaveCaCertificateToWorkspace(cert);
}

bool SaveCaCertificateToWorkspace(X509* cert) {
    const std::string certPath = kWorkspaceCaCertFile;
    std::error_code ec;
    fs::create_directories("demoCA", ec);
    const std::string pem = CertificatePem(cert);
    ERR_clear_error();
    // An empty PEM returns false before ReplaceCaFile can touch the existing certificate.
    return !pem.empty() && ReplaceCaFile(certPath, pem) == ReplaceFailure::kNone;
}

std::vector<std::string> WorkspaceCaFiles() {
    std::vector<std::string> files;
    for (const char* file : {kWorkspaceCaKeyFile, kWorkspaceCaCertFile}) {
        std::error_code ec;
        // Listed only when its folder exists: with "demoCA" present but "demoCA/private" absent,
        // only the certificate is returned.
        if (fs::is_directory(fs::path(file).parent_path(), ec)) files.push_back(file);
    }
    return files;
}

bool IsWorkspaceCaKeyFile(const std::string& path) {
    std::error_code ec;
    // With the error_code overload, a missing file yields false rather than throwing, so a path is
    // never matched while the workspace key does not exist.
    return !path.empty() && fs::equivalent(path, kWorkspaceCaKeyFile, ec);
}

bool WriteEncryptedCaKey(EVP_PKEY* key, const std::string& path, std::string& err) {
    if (app.caPassword[0] == '\0') {
        err = "Internal: encrypted CA-key write requested with empty passphrase";
        return false;
    }
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        const fs::file_status st = fs::status(parent, ec);
        // A plain file at the parent path gets its own message instead of create_directories'
        // generic error.
        if (fs::exists(st) && !fs::is_directory(st)) {
            err =
                "CA key parent path is not a directory: " + parent.string() + " (a file with that name is in the way).";
            return false;
        }
        ec.clear();
        fs::create_directories(parent, ec);
        if (ec) {
            err = "Failed to create CA key directory " + parent.string() + ": " + ec.message();
            return false;
        }
    }
    PendingSecretFile file;
    std::string ioErr;
    if (!OpenSecretFileForWrite(path, file, ioErr)) {
        // Captures errno before the string building below, which may allocate and change it.
        const int code = errno;
        err = "Failed to open CA key file: " + path + " (" + std::strerror(code) + ")";
        return false;
    }
    if (!WriteKeyFile(key, EVP_aes_256_cbc(), file)) {
        err = "Failed to write encrypted CA key (PKCS#8): " + path;
        return false;
    }
    return true;
}
