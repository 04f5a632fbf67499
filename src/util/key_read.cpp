#include "util/key_read.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstdint>
#include <cstring>

#include "util/files.h"
#include "util/key_derivation_bound.h"
#include "util/key_load_error.h"
#include "util/openssl_errors.h"

namespace {

// False on a read error, and past the size a key file may have.
bool ReadToEnd(BIO* in, std::vector<unsigned char>& bytes) {
    unsigned char buf[65536];
    for (;;) {
        const int n = BIO_read(in, buf, sizeof buf);
        if (n <= 0) return n == 0 || BIO_eof(in) == 1;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxInspectedFileSize) return false;
        bytes.insert(bytes.end(), buf, buf + n);
    }
}

// Counts how often the pass phrase is asked for: once for each encrypted key decrypted.
struct CountedPassword {
    pem_password_cb* cb;
    void* u;
    int asked = 0;
};

int AskCounted(char* buf, int size, int rwflag, void* u) {
    auto* counted = static_cast<CountedPassword*>(u);
    ++counted->asked;
    return counted->cb(buf, size, rwflag, counted->u);
}

// Opens an EncryptedPrivateKeyInfo as the decoders do, deriving once, and tells apart what they report alike as
// "unsupported": a scheme the library cannot set up (no decryption ran) and a PrivateKeyInfo it cannot load are
// the file's, and keep the library's reason; a decryption that fails, or whose plaintext is no PrivateKeyInfo
// (about one wrong pass phrase in 256 leaves valid padding), is the pass phrase's and queues PEM's "bad decrypt".
EvpPkeyPtr OpenEncryptedPkcs8(const X509_SIG& sig, CountedPassword& password) {
    char pass[PEM_BUFSIZE];
    const int length = AskCounted(pass, sizeof pass, 0, &password);
    if (length < 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
        return nullptr;
    }
    const X509_ALGOR* alg = nullptr;
    const ASN1_OCTET_STRING* sealed = nullptr;
    X509_SIG_get0(&sig, &alg, &sealed);
    unsigned char* plain = nullptr;
    int plainLength = 0;
    const bool decrypted = PKCS12_pbe_crypt_ex(alg, pass, length, sealed->data, sealed->length, &plain, &plainLength, 0,
                                               nullptr, nullptr) != nullptr;
    OPENSSL_cleanse(pass, sizeof pass);
    if (!decrypted) {
        // Only a decryption that ran and failed (bad padding) ends in PKCS#12's own error; a scheme the library
        // could not set up leaves the EVP routines' reason alone.
        const unsigned long last = ERR_peek_last_error();
        if (ERR_GET_LIB(last) == ERR_LIB_PKCS12 && ERR_GET_REASON(last) == PKCS12_R_PKCS12_CIPHERFINAL_ERROR)
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return nullptr;
    }
    const unsigned char* p = plain;
    Pkcs8PrivKeyInfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, plainLength));
    OPENSSL_clear_free(plain, static_cast<std::size_t>(plainLength));
    if (!info) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return nullptr;
    }
    return EvpPkeyPtr(EVP_PKCS82PKEY(info.get()));
}

// The EncryptedPrivateKeyInfo of the PEM block at in's position, with in moved past the block; null, with in
// where it was, for any other block (one that also has a legacy encryption header is left to the decoders).
X509SigPtr TakeEncryptedPkcs8(const std::vector<unsigned char>& bytes, BIO* in) {
    const long pos = BIO_tell(in);
    if (pos < 0 || static_cast<std::size_t>(pos) >= bytes.size()) return nullptr;
    ScopedErrMark mark;
    BioPtr ahead(BIO_new_mem_buf(bytes.data() + pos, static_cast<int>(bytes.size() - static_cast<std::size_t>(pos))));
    PemBlock block;
    if (!ahead || PEM_read_bio(ahead.get(), &block.name, &block.header, &block.data, &block.length) != 1 ||
        std::strcmp(block.name, PEM_STRING_PKCS8) != 0 || (block.header != nullptr && block.header[0] != '\0'))
        return nullptr;
    const unsigned char* p = block.data;
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, block.length));
    const long past = pos + BIO_tell(ahead.get());
    if (!sig || BIO_seek(in, past) < 0 || BIO_tell(in) != past) return nullptr;
    return sig;
}

// OpenSSL's decoders over the PEM blocks of in, as PEM_read_bio_PrivateKey runs them first: a block they do
// not take (a certificate, EC or DH parameters) is passed over, any other failure ends the search. The first
// "ENCRYPTED PRIVATE KEY" block is opened here instead and decides alone; opened then says so.
EvpPkeyPtr DecodeFirstPrivateKey(const std::vector<unsigned char>& bytes, BIO* in, CountedPassword& password,
                                 bool& opened) {
    EVP_PKEY* pkey = nullptr;
    OsslDecoderCtxPtr dctx(
        OSSL_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!dctx || OSSL_DECODER_CTX_set_pem_password_cb(dctx.get(), AskCounted, &password) != 1) return nullptr;
    long pos = BIO_tell(in);
    ERR_set_mark();
    for (;;) {
        if (X509SigPtr sig = TakeEncryptedPkcs8(bytes, in)) {
            ERR_pop_to_mark();
            opened = true;
            return OpenEncryptedPkcs8(*sig, password);
        }
        if (OSSL_DECODER_from_bio(dctx.get(), in) == 1 && pkey != nullptr) break;
        const long now = BIO_tell(in);
        if (BIO_eof(in) != 0 || now < 0 || now <= pos || ERR_GET_REASON(ERR_peek_last_error()) != ERR_R_UNSUPPORTED) {
            ERR_clear_last_mark();
            EVP_PKEY_free(pkey);
            return nullptr;
        }
        ERR_pop_to_mark();
        ERR_set_mark();
        pos = now;
    }
    ERR_pop_to_mark();
    return EvpPkeyPtr(pkey);
}

}  // namespace

EvpPkeyPtr DecodePemPrivateKey(const std::vector<unsigned char>& bytes, pem_password_cb* cb, void* u) {
    CountedPassword password{cb, u};
    BioPtr in = BytesReader(bytes);
    if (!in) return nullptr;
    bool opened = false;
    EvpPkeyPtr key = DecodeFirstPrivateKey(bytes, in.get(), password, opened);
    if (key || opened) return key;
    if (password.asked > 0) {
        // A legacy "Proc-Type: 4,ENCRYPTED" layer has no envelope inside to tell a key the decoders cannot read
        // from the garbage of a wrong pass phrase that left valid padding: a decryption that gave no key is a
        // wrong pass phrase whichever way it failed.
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return nullptr;
    }
    // PEM_read_bio_PrivateKey's older reader, for what the decoders do not know, would derive every encrypted key
    // a second time after a wrong password: it runs only when nothing was decrypted.
    if (!(in = BytesReader(bytes))) return nullptr;
    return EvpPkeyPtr(PEM_read_bio_PrivateKey(in.get(), nullptr, cb, u));
}

EvpPkeyPtr DecodeDerPkcs8PrivateKey(const std::vector<unsigned char>& bytes, const char* password) {
    CountedPassword counted{NoPromptPemPassword, const_cast<char*>(password != nullptr ? password : "")};
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    const unsigned char* p = bytes.data();
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(bytes.size())));
    return sig ? OpenEncryptedPkcs8(*sig, counted) : nullptr;
}

EvpPkeyPtr DecodePemPrivateKey(const std::vector<unsigned char>& bytes, const char* password) {
    return DecodePemPrivateKey(bytes, NoPromptPemPassword, const_cast<char*>(password != nullptr ? password : ""));
}

EvpPkeyPtr ReadPemPrivateKey(BIO* in, const char* password, const std::string& path, std::string& why) {
    ERR_clear_error();
    std::vector<unsigned char> bytes;
    if (in == nullptr || !ReadToEnd(in, bytes)) {
        why = DescribePrivateKeyLoadError(path);
        return nullptr;
    }
    return ReadPemPrivateKey(bytes, password, path, why);
}

EvpPkeyPtr ReadPemPrivateKey(const std::vector<unsigned char>& bytes, const char* password, const std::string& path,
                             std::string& why) {
    ERR_clear_error();
    const std::string excess = KeyDerivationExcess(bytes.data(), bytes.size(), password);
    if (!excess.empty()) {
        ERR_clear_error();
        why = DescribeCostlyKey(path, excess);
        return nullptr;
    }
    EvpPkeyPtr key = DecodePemPrivateKey(bytes, password);
    if (!key) why = DescribePrivateKeyLoadError(path);
    return key;
}

EvpPkeyPtr ReadPemPrivateKey(FILE* in, const char* password, const std::string& path, std::string& why) {
    BioPtr bio(in != nullptr ? BIO_new_fp(in, BIO_NOCLOSE) : nullptr);
    return ReadPemPrivateKey(bio.get(), password, path, why);
}

EvpPkeyPtr ReadPemPrivateKeyFile(const std::string& path, const char* password, const std::string& unreadPrefix,
                                 const std::string& keyPrefix, std::string& why, ReadFailure* unread) {
    std::vector<unsigned char> bytes;
    ReadFailure failure = ReadFailure::kNone;
    const bool read = ReadRegularFile(path, bytes, kMaxInspectedFileSize, &failure);
    if (unread != nullptr) *unread = failure;
    if (!read) {
        why = unreadPrefix + DescribeReadFailure(path, failure);
        return nullptr;
    }
    std::string reason;
    EvpPkeyPtr key = ReadPemPrivateKey(bytes, password, path, reason);
    if (!key) why = keyPrefix + reason;
    return key;
}
