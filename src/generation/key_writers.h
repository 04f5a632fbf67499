// Key and certificate files as the Certificate form asks for them. Every file is encoded in memory first and
// then replaces the target atomically, so a failed encoding or write leaves the old file whole; private keys
// are created 0600. An encrypted encoding is decoded again with its password before anything is written,
// so a cipher whose output cannot be read back is refused.
// Pure (err only), except GenerateRsaKeyFile, which also reports its failure to the status line.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

// PKCS#8 (encrypted with pkcs8EvpCipher/pkcs8Password, clear without a cipher) or, without pkcs8, the
// traditional form, encrypted only when encryptTraditional is set. Assigns err.
bool WritePrivateKeyFile(EVP_PKEY* key, const std::string& path, bool pkcs8, std::string& err);
// PKCS#8 with pkcs8EvpCipher/pkcs8Password; a failure lists the queued OpenSSL errors. Assigns err.
bool WritePkcs8KeyFile(EVP_PKEY* key, const std::string& path, std::string& err);

// A key file encoded and not yet written, so a run can refuse an encoding before its first file.
struct EncodedKeyFile {
    std::string path;
    std::string pem;
    std::string openFailure;  // the writer's message when path cannot be replaced
};
// What WritePrivateKeyFile and WritePkcs8KeyFile would write, with their encoding messages. Assign err.
bool EncodePrivateKeyFile(EVP_PKEY* key, const std::string& path, bool pkcs8, EncodedKeyFile& out, std::string& err);
bool EncodePkcs8KeyFile(EVP_PKEY* key, const std::string& path, EncodedKeyFile& out, std::string& err);
// Writes an encoded key file as those writers do (0600, replaced whole). Assigns err.
bool WriteEncodedKeyFile(const EncodedKeyFile& file, std::string& err);
// format 1 DER, anything else PEM. Assigns err.
bool WriteCertificateFile(X509* cert, const std::string& path, int format, std::string& err);
// Private part as clear PKCS#8 (unless skipPrivate), public part as SubjectPublicKeyInfo, and with
// saveModernAsBin the raw bytes beside them (".bin"). A flag is set only when its file was written;
// messages are appended to err. SaveXPemAndRaw accepts only X25519/X448 keys.
void SaveXPemAndRaw(EVP_PKEY* key, const std::string& privPath, const std::string& pubPath, bool& privWritten,
                    bool& pubWritten, std::string& err, bool skipPrivate);
void SaveEdPemAndRaw(EVP_PKEY* key, const std::string& privPath, const std::string& pubPath, bool& privWritten,
                     bool& pubWritten, std::string& err, bool skipPrivate);
// The runner's key-only flow: a fresh RSA key of bits (2048, 3072, 4096, 8192) as clear PKCS#8. A failure
// also sets the status line at level 2. Assigns err.
bool GenerateRsaKeyFile(const std::string& path, int bits, std::string& err);

// PEM of a private key into pem: PKCS#8 or the traditional form, encrypted when cipher is set (password
// may be empty, never null). An encrypted result is decoded with the same password and compared with the
// key; false when the encoding fails or does not read back.
bool EncodePrivateKeyPem(EVP_PKEY* key, const EVP_CIPHER* cipher, const char* password, bool traditional,
                         std::string& pem);
