#include "util/key_read.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdint>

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

// Counts how often the decoders ask for the pass phrase: once for each encrypted key they try to decrypt.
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

// OpenSSL's decoders over the PEM blocks of in, as PEM_read_bio_PrivateKey runs them first: a block they do
// not take (a certificate, EC or DH parameters) is passed over, any other failure ends the search.
EvpPkeyPtr DecodeFirstPrivateKey(BIO* in, CountedPassword& password) {
    EVP_PKEY* pkey = nullptr;
    OsslDecoderCtxPtr dctx(
        OSSL_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!dctx || OSSL_DECODER_CTX_set_pem_password_cb(dctx.get(), AskCounted, &password) != 1) return nullptr;
    long pos = BIO_tell(in);
    ERR_set_mark();
    while (OSSL_DECODER_from_bio(dctx.get(), in) != 1 || pkey == nullptr) {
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
    EvpPkeyPtr key = DecodeFirstPrivateKey(in.get(), password);
    if (!key && password.asked > 0) {
        // About one wrong pass phrase in 256 leaves valid padding, and the garbage then fails to decode as
        // "unsupported": a decryption that gave no key is a wrong pass phrase whichever way it failed.
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return nullptr;
    }
    // PEM_read_bio_PrivateKey's older reader, for what the decoders do not know, would derive every encrypted key
    // a second time after a wrong password: it runs only when nothing was decrypted.
    if (key || !(in = BytesReader(bytes))) return key;
    return EvpPkeyPtr(PEM_read_bio_PrivateKey(in.get(), nullptr, cb, u));
}

EvpPkeyPtr DecodeDerPkcs8PrivateKey(const std::vector<unsigned char>& bytes, const char* password) {
    CountedPassword counted{NoPromptPemPassword, const_cast<char*>(password != nullptr ? password : "")};
    BioPtr in = BytesReader(bytes);
    if (!in) return nullptr;
    EvpPkeyPtr key(d2i_PKCS8PrivateKey_bio(in.get(), nullptr, AskCounted, &counted));
    if (!key && counted.asked > 0) ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);  // as for PEM above
    return key;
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
