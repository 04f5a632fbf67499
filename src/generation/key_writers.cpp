/*
 * Encodes private keys, public keys and certificates into memory BIOs first and hands the bytes to
 * the file writers, so each file is written only after its own encoding has succeeded. Every
 * private-key encoding goes through EncodeInto, which picks PKCS#8 or the traditional form, passes
 * the password with an explicit length and, whenever a cipher is set, decodes the result again and
 * compares it with the key. The Encode*KeyFile functions fill an EncodedKeyFile for
 * WriteEncodedKeyFile to write later, and the Write* wrappers chain the two. The X25519/X448 and
 * EdDSA savers share SavePemAndRaw, which reads app.saveModernAsBin for the raw copies.
 */
#include "generation/key_writers.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>
#include <vector>

#include "generation/keygen.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/file_replace.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

BioPtr NewMemBio() { return BioPtr(BIO_new(BIO_s_mem())); }

// BIO_get_mem_data gives a byte count and a pointer into the BIO, so the bytes are copied out
// before the BIO is freed. A count of zero or less gives an empty string, which every caller
// treats as a failed encoding.
std::string BioBytes(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

int PasswordLength(const char* password) { return static_cast<int>(std::strlen(password)); }

// Decodes pem with password (never prompting) and checks that it is key.
bool ReadsBackAs(const std::string& pem, EVP_PKEY* key, const char* password) {
    // The read-only BIO points straight into pem's bytes, so pem must stay unchanged until the
    // decode below finishes.
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!in) return false;
    EvpPkeyPtr decoded(PEM_read_bio_PrivateKey(in.get(), nullptr, NoPromptPemPassword, const_cast<char*>(password)));
    // EVP_PKEY_eq gives 1 only for equal keys; 0 and the negative results for differing types or
    // an unsupported comparison all count as not reading back.
    return decoded && EVP_PKEY_eq(decoded.get(), key) == 1;
}

// Private PEM (clear PKCS#8) or public SPKI PEM of a modern key; "" when the encoding fails.
std::string ModernPem(EVP_PKEY* key, bool priv) {
    BioPtr bio = NewMemBio();
    if (!bio) return "";
    int ok = priv ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                  : PEM_write_bio_PUBKEY(bio.get(), key);
    return ok == 1 ? BioBytes(bio.get()) : "";
}

// Two calls: the first, with a null buffer, learns the length, and the second fills a buffer of
// that size and rewrites len, to which the vector is trimmed. A key type without a raw form, or
// any failure, gives an empty vector, and callers then skip the .bin file.
std::vector<unsigned char> RawKeyBytes(EVP_PKEY* key, bool priv) {
    std::size_t len = 0;
    int ok = priv ? EVP_PKEY_get_raw_private_key(key, nullptr, &len) : EVP_PKEY_get_raw_public_key(key, nullptr, &len);
    if (ok != 1 || len == 0) return {};
    std::vector<unsigned char> bytes(len);
    ok = priv ? EVP_PKEY_get_raw_private_key(key, bytes.data(), &len)
              : EVP_PKEY_get_raw_public_key(key, bytes.data(), &len);
    if (ok != 1) return {};
    bytes.resize(len);
    return bytes;
}

// The shared body of the two pair writers; what is the private text of T in "Failed to write T private key".
void SavePemAndRaw(EVP_PKEY* key, const std::string& privPath, const std::string& pubPath, bool& privWritten,
                   bool& pubWritten, std::string& err, bool skipPrivate, const char* what) {
    std::string ioErr;
    if (!skipPrivate) {
        std::string pem = ModernPem(key, true);
        // An encoding failure is silent; the caller sees the flag.
        if (!pem.empty()) {
            // ioErr's detail is dropped; err gets one fixed line per file that could not be
            // written.
            if (WriteSecretFile(privPath, pem, ioErr))
                privWritten = true;
            else
                err += std::string("Failed to write ") + what + " private key to " + privPath + "\n";
        }
    }
    std::string pubPem = ModernPem(key, false);
    if (!pubPem.empty()) {
        if (WriteFileAtomic(pubPath, pubPem, kPublicFileMode, ioErr))
            pubWritten = true;
        else
            err += std::string("Failed to write ") + what + " public key to " + pubPath + "\n";
    }
    if (!app.saveModernAsBin) return;
    // Raw copies are extras: a failure is skipped silently and never changes the flags.
    if (!skipPrivate) {
        std::vector<unsigned char> raw = RawKeyBytes(key, true);
        // The suffix goes after the whole path, so key.pem gets key.pem.bin beside it.
        if (!raw.empty()) WriteSecretFile(privPath + ".bin", raw, ioErr);
    }
    std::vector<unsigned char> rawPub = RawKeyBytes(key, false);
    if (!rawPub.empty()) WriteFileAtomic(pubPath + ".bin", rawPub, kPublicFileMode, ioErr);
}

// pem is assigned only on full success, so after a failure it holds whatever the caller put there.
bool EncodeInto(BIO* bio, EVP_PKEY* key, const EVP_CIPHER* cipher, const char* password, bool traditional,
                std::string& pem) {
    if (key == nullptr) return false;
    if (password == nullptr) password = "";
    // The password is always passed with its length: a cipher without one would make OpenSSL prompt.
    int ok =
        traditional
            ? PEM_write_bio_PrivateKey_traditional(bio, key, cipher, reinterpret_cast<const unsigned char*>(password),
                                                   cipher ? PasswordLength(password) : 0, nullptr, nullptr)
            : PEM_write_bio_PKCS8PrivateKey(bio, key, cipher, password, PasswordLength(password), nullptr, nullptr);
    if (ok != 1) return false;
    std::string bytes = BioBytes(bio);
    // A write that reports success but leaves no bytes still fails, since an empty string means
    // failure throughout this file.
    if (bytes.empty()) return false;
    // Some ciphers (AEAD, XTS, stream modes) encode without error but can never be decrypted again.
    if (cipher != nullptr && !ReadsBackAs(bytes, key, password)) return false;
    pem = std::move(bytes);
    return true;
}

}  // namespace

// pem is cleared first, so any false return, including a failed BIO, leaves it empty.
bool EncodePrivateKeyPem(EVP_PKEY* key, const EVP_CIPHER* cipher, const char* password, bool traditional,
                         std::string& pem) {
    BioPtr bio = NewMemBio();
    pem.clear();
    return bio && EncodeInto(bio.get(), key, cipher, password, traditional, pem);
}

bool EncodePrivateKeyFile(EVP_PKEY* key, const std::string& path, bool pkcs8, EncodedKeyFile& out, std::string& err) {
    ERR_clear_error();
    BioPtr bio = NewMemBio();
    if (!bio) {
        err = "Failed to create BIO for key output";
        return false;
    }
    // PKCS#8 always takes app.pkcs8EvpCipher, which may itself be null for a clear key; the
    // traditional form takes it only with app.encryptTraditional. Example: pkcs8 false and
    // encryptTraditional false give a null cipher, so a clear traditional PEM with no read-back.
    const EVP_CIPHER* cipher = pkcs8 || app.encryptTraditional ? app.pkcs8EvpCipher : nullptr;
    // out keeps the path and the later write message even when encoding fails; its pem stays empty
    // then.
    out = EncodedKeyFile{path, "", "Failed to open key file: " + path};
    if (!EncodeInto(bio.get(), key, cipher, app.pkcs8Password, !pkcs8, out.pem)) {
        err = pkcs8 ? "Failed to write PKCS#8 key" : "Failed to write traditional RSA key";
        return false;
    }
    return true;
}

bool EncodePkcs8KeyFile(EVP_PKEY* key, const std::string& path, EncodedKeyFile& out, std::string& err) {
    ERR_clear_error();
    out = EncodedKeyFile{path, "", "Failed to open key file for writing: " + path};
    // The cipher is app.pkcs8EvpCipher whatever encryptTraditional says, and EncodePrivateKeyPem
    // makes its own BIO.
    if (!EncodePrivateKeyPem(key, app.pkcs8EvpCipher, app.pkcs8Password, false, out.pem)) {
        std::string lines;
        // ERR_get_error pops the oldest error on each pass and gives 0 once the queue is empty;
        // ERR_error_string_n cuts each line to 511 characters. An empty queue leaves only the
        // first message line.
        while (unsigned long code = ERR_get_error()) {
            char buf[512] = {0};
            ERR_error_string_n(code, buf, sizeof buf);
            lines += buf;
            lines += '\n';
        }
        err = "Failed to write PKCS#8 key to " + path;
        if (!lines.empty()) err += "\nOpenSSL error(s):\n" + lines;
        return false;
    }
    return true;
}

bool WriteEncodedKeyFile(const EncodedKeyFile& file, std::string& err) {
    std::string ioErr;
    if (WriteSecretFile(file.path, file.pem, ioErr)) return true;
    err = file.openFailure;
    return false;
}

bool WritePrivateKeyFile(EVP_PKEY* key, const std::string& path, bool pkcs8, std::string& err) {
    EncodedKeyFile file;
    // && stops at a failed encoding, so no file is touched and err keeps the encoding message.
    return EncodePrivateKeyFile(key, path, pkcs8, file, err) && WriteEncodedKeyFile(file, err);
}

bool WritePkcs8KeyFile(EVP_PKEY* key, const std::string& path, std::string& err) {
    EncodedKeyFile file;
    return EncodePkcs8KeyFile(key, path, file, err) && WriteEncodedKeyFile(file, err);
}

bool WriteCertificateFile(X509* cert, const std::string& path, int format, std::string& err) {
    ERR_clear_error();
    BioPtr bio = NewMemBio();
    bool der = format == kFormatDer;
    int ok = 0;
    // With a null BIO or cert, ok stays 0 and the encoding failure message follows.
    if (bio && cert) ok = der ? i2d_X509_bio(bio.get(), cert) : PEM_write_bio_X509(bio.get(), cert);
    std::string bytes = ok == 1 ? BioBytes(bio.get()) : "";
    if (bytes.empty()) {
        err = der ? "Failed to write DER cert" : "Failed to write PEM cert";
        return false;
    }
    std::string ioErr;
    if (!WriteFileAtomic(path, bytes, kPublicFileMode, ioErr)) {
        err = "Failed to open cert file: " + path;
        return false;
    }
    return true;
}

void SaveXPemAndRaw(EVP_PKEY* key, const std::string& privPath, const std::string& pubPath, bool& privWritten,
                    bool& pubWritten, std::string& err, bool skipPrivate) {
    privWritten = false;
    pubWritten = false;
    // A null key maps to EVP_PKEY_NONE and gets the same message as a wrong type.
    int type = key ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE;
    if (type != EVP_PKEY_X25519 && type != EVP_PKEY_X448) {
        err += "SaveXPemAndRaw: key is not X25519/X448\n";
        return;
    }
    SavePemAndRaw(key, privPath, pubPath, privWritten, pubWritten, err, skipPrivate, "X25519/X448");
}

void SaveEdPemAndRaw(EVP_PKEY* key, const std::string& privPath, const std::string& pubPath, bool& privWritten,
                     bool& pubWritten, std::string& err, bool skipPrivate) {
    privWritten = false;
    pubWritten = false;
    // A null key returns with both flags false and nothing added to err; no key type is checked
    // here.
    if (key == nullptr) return;
    SavePemAndRaw(key, privPath, pubPath, privWritten, pubWritten, err, skipPrivate, "EdDSA");
}

bool GenerateRsaKeyFile(const std::string& path, int bits, std::string& err) {
    // The size check runs before any OpenSSL call, so an unlisted size such as 1024 gets the
    // initialisation message.
    if (!IsListedKeySize(kKeyRsa, bits)) return FailWithStatus(err, "Failed to initialize RSA key generation.");
    ERR_clear_error();
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx) return FailWithStatus(err, "Failed to create EVP_PKEY_CTX.");
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0)
        return FailWithStatus(err, "Failed to initialize RSA key generation.");
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) <= 0 || raw == nullptr)
        return FailWithStatus(err, "RSA key generation failed.");
    EvpPkeyPtr key(raw);
    std::string pem, ioErr;
    // A null cipher and an empty password give clear PKCS#8 with no read-back; the key is dropped
    // when either the encoding or the write fails.
    if (!EncodePrivateKeyPem(key.get(), nullptr, "", false, pem) || !WriteSecretFile(path, pem, ioErr))
        return FailWithStatus(err, "Failed to write RSA key to file.");
    return true;
}
