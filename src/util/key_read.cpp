#include "util/key_read.h"

#include <openssl/asn1.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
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

// True when der is one DER structure of complete nested values with nothing after it: what the right pass phrase
// decrypts a key to, and what the garbage of a wrong one that left valid padding practically never is.
bool IsWellFormedDer(const unsigned char* der, long length, int depth = 0) {
    const unsigned char* p = der;
    const unsigned char* const end = der + length;
    while (p < end) {
        long contentLength = 0;
        int tag = 0, xclass = 0;
        const int info = ASN1_get_object(&p, &contentLength, &tag, &xclass, end - p);
        if ((info & 0x80) != 0 || (info & 0x01) != 0) return false;  // an error, or an indefinite length
        if ((info & V_ASN1_CONSTRUCTED) != 0 && (depth > 32 || !IsWellFormedDer(p, contentLength, depth + 1)))
            return false;
        p += contentLength;
        if (depth == 0 && p != end) return false;
    }
    return p == end;
}

bool IsWellFormedDerSequence(const unsigned char* der, long length) {
    ScopedErrMark mark;
    return length > 0 && der[0] == (V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED) && IsWellFormedDer(der, length);
}

// How opening one encrypted key ended: its key, a pass phrase that did not open it (the read stops there, as
// OpenSSL's does), or a key the file holds that cannot be used (the read goes on to a later block).
enum class Opened { kKey, kWrongPassword, kUnusable };

// Opens an EncryptedPrivateKeyInfo as the decoders do, deriving once, and tells apart what they report alike as
// "unsupported": a scheme the library cannot set up (no decryption ran) and well-formed DER it cannot load as a
// key are the file's, and keep the library's reason; a decryption that fails, or whose plaintext is not well-formed
// DER (about one wrong pass phrase in 256 leaves valid padding), is the pass phrase's and queues PEM's "bad decrypt".
Opened OpenEncryptedPkcs8(const X509_SIG& sig, CountedPassword& password, EvpPkeyPtr& key) {
    char pass[PEM_BUFSIZE];
    const int length = AskCounted(pass, sizeof pass, 0, &password);
    if (length < 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
        return Opened::kWrongPassword;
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
        if (ERR_GET_LIB(last) != ERR_LIB_PKCS12 || ERR_GET_REASON(last) != PKCS12_R_PKCS12_CIPHERFINAL_ERROR)
            return Opened::kUnusable;
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return Opened::kWrongPassword;
    }
    const unsigned char* p = plain;
    Pkcs8PrivKeyInfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, plainLength));
    const bool wellFormed = info || IsWellFormedDerSequence(plain, plainLength);
    OPENSSL_clear_free(plain, static_cast<std::size_t>(plainLength));
    if (!wellFormed) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return Opened::kWrongPassword;
    }
    if (info) key.reset(EVP_PKCS82PKEY(info.get()));
    return key ? Opened::kKey : Opened::kUnusable;
}

// The next PEM block from pos, and the position just past it; false when there is none.
bool PeekBlock(const std::vector<unsigned char>& bytes, long pos, PemBlock& block, long& past) {
    if (pos < 0 || static_cast<std::size_t>(pos) >= bytes.size()) return false;
    ScopedErrMark mark;
    BioPtr ahead(BIO_new_mem_buf(bytes.data() + pos, static_cast<int>(bytes.size() - static_cast<std::size_t>(pos))));
    if (!ahead || PEM_read_bio(ahead.get(), &block.name, &block.header, &block.data, &block.length) != 1) return false;
    past = pos + BIO_tell(ahead.get());
    return past > pos;
}

// Blocks read here rather than by the decoders: those behind a legacy "Proc-Type: 4,ENCRYPTED" layer, whose
// plaintext must be told from a wrong pass phrase's garbage, and "ENCRYPTED PRIVATE KEY" blocks without headers.
bool IsOpenedHere(const PemBlock& block) {
    ScopedErrMark mark;
    EVP_CIPHER_INFO cipher;
    if (PEM_get_EVP_CIPHER_INFO(block.header, &cipher) == 1 && cipher.cipher != nullptr) return true;
    return std::strcmp(block.name, PEM_STRING_PKCS8) == 0 && (block.header == nullptr || block.header[0] == '\0');
}

// What one attempt on a block gave: a key, a reason to go on to the next block (unusable: a key that could not be
// used), or the end of the read.
enum class Step { kKey, kGoOn, kStop };

// The decoders over the next PEM block of in, with in moved past it; a block they do not take (a certificate,
// EC or DH parameters, a key they cannot use) is "unsupported", and the read goes on.
Step Decode(OSSL_DECODER_CTX* dctx, BIO* in, EVP_PKEY*& pkey, EvpPkeyPtr& key) {
    const long pos = BIO_tell(in);
    if (OSSL_DECODER_from_bio(dctx, in) == 1 && pkey != nullptr) {
        key.reset(pkey);
        pkey = nullptr;
        return Step::kKey;
    }
    const long now = BIO_tell(in);
    if (BIO_eof(in) != 0 || now < 0 || now <= pos || ERR_GET_REASON(ERR_peek_last_error()) != ERR_R_UNSUPPORTED)
        return Step::kStop;
    return Step::kGoOn;
}

// A block IsOpenedHere takes: its legacy layer removed (a failure, or a plaintext that is not well-formed DER, is a
// wrong pass phrase), then an EncryptedPrivateKeyInfo opened, or what the layer held given to the decoders.
Step OpenBlock(PemBlock& block, CountedPassword& password, OSSL_DECODER_CTX* dctx, EVP_PKEY*& pkey, EvpPkeyPtr& key,
               bool& unusable) {
    EVP_CIPHER_INFO cipher;
    if (PEM_get_EVP_CIPHER_INFO(block.header, &cipher) != 1) return Step::kStop;
    if (cipher.cipher != nullptr) {
        if (PEM_do_header(&cipher, block.data, &block.length, AskCounted, &password) != 1) return Step::kStop;
        if (!IsWellFormedDerSequence(block.data, block.length)) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
            return Step::kStop;
        }
    }
    if (std::strcmp(block.name, PEM_STRING_PKCS8) == 0) {
        X509SigPtr sig;
        {
            ScopedErrMark mark;
            const unsigned char* p = block.data;
            sig.reset(d2i_X509_SIG(nullptr, &p, block.length));
        }
        if (sig) {
            switch (OpenEncryptedPkcs8(*sig, password, key)) {
                case Opened::kKey:
                    return Step::kKey;
                case Opened::kWrongPassword:
                    return Step::kStop;
                case Opened::kUnusable:
                    unusable = true;
                    return Step::kGoOn;
            }
        }
    }
    BioPtr plain(BIO_new(BIO_s_mem()));
    if (!plain || PEM_write_bio(plain.get(), block.name, "", block.data, block.length) <= 0) return Step::kStop;
    const Step step = Decode(dctx, plain.get(), pkey, key);
    if (step == Step::kKey) return step;
    // The layer opened to well-formed DER that gives no key: the file's, not the pass phrase's.
    unusable = true;
    return ERR_GET_REASON(ERR_peek_last_error()) == ERR_R_UNSUPPORTED ? Step::kGoOn : Step::kStop;
}

// The first private key of bytes, block by block as PEM_read_bio_PrivateKey's decoders go: past every block that
// gives no key for a reason of the file's own (parameters, a certificate, a key that cannot be used), to the end
// of the read at a failure of any other kind (a wrong pass phrase). When no key is found, the errors of the first
// key that could not be used stay queued, else those of the attempt that ended the read.
EvpPkeyPtr DecodePrivateKeyBlocks(const std::vector<unsigned char>& bytes, CountedPassword& password) {
    BioPtr in = BytesReader(bytes);
    EVP_PKEY* pkey = nullptr;
    OsslDecoderCtxPtr dctx(
        OSSL_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!in || !dctx || OSSL_DECODER_CTX_set_pem_password_cb(dctx.get(), AskCounted, &password) != 1) return nullptr;
    ERR_set_mark();  // below every error of this read, so that a key found leaves none behind
    bool kept = false;
    for (;;) {
        const long pos = BIO_tell(in.get());
        ERR_set_mark();
        EvpPkeyPtr key;
        bool unusable = false;
        PemBlock block;
        long past = 0;
        const bool found = PeekBlock(bytes, pos, block, past);
        if (!found && kept) {
            ERR_pop_to_mark();
            break;
        }
        Step step;
        if (found && IsOpenedHere(block)) {
            step = OpenBlock(block, password, dctx.get(), pkey, key, unusable);
            if (step == Step::kGoOn && (BIO_seek(in.get(), past) < 0 || BIO_tell(in.get()) != past)) step = Step::kStop;
        } else {
            step = Decode(dctx.get(), in.get(), pkey, key);
        }
        if (step == Step::kKey) {
            ERR_pop_to_mark();
            ERR_pop_to_mark();
            return key;
        }
        if (unusable && !kept) {
            ERR_clear_last_mark();
            kept = true;
        } else if (step == Step::kGoOn) {
            ERR_pop_to_mark();
        } else {
            ERR_clear_last_mark();
        }
        if (step == Step::kStop) break;
    }
    ERR_clear_last_mark();
    EVP_PKEY_free(pkey);
    return nullptr;
}

// A DER key: an EncryptedPrivateKeyInfo under password, else a PrivateKeyInfo or the key type's own structure.
EvpPkeyPtr DecodeDerPrivateKey(const std::vector<unsigned char>& bytes, const char* password) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    const long length = static_cast<long>(bytes.size());
    const unsigned char* p = bytes.data();
    bool encrypted = false;
    {
        ScopedErrMark mark;
        encrypted = X509SigPtr(d2i_X509_SIG(nullptr, &p, length)) != nullptr;
    }
    if (encrypted) return DecodeDerPkcs8PrivateKey(bytes, password);
    p = bytes.data();
    return EvpPkeyPtr(d2i_AutoPrivateKey(nullptr, &p, length));
}

bool HoldsPemBlock(const std::vector<unsigned char>& bytes) {
    static const char kBegin[] = "-----BEGIN ";
    return std::search(bytes.begin(), bytes.end(), kBegin, kBegin + sizeof kBegin - 1) != bytes.end();
}

// The key of bytes within the bound, PEM, else (derToo) DER for bytes without a PEM block, whose "no start line"
// says nothing about them.
EvpPkeyPtr ReadKey(const std::vector<unsigned char>& bytes, const char* password, const std::string& path,
                   std::string& why, bool derToo) {
    ERR_clear_error();
    const std::string excess = KeyDerivationExcess(bytes.data(), bytes.size(), password);
    if (!excess.empty()) {
        ERR_clear_error();
        why = DescribeCostlyKey(path, excess);
        return nullptr;
    }
    EvpPkeyPtr key = DecodePemPrivateKey(bytes, password);
    if (!key && derToo && !HoldsPemBlock(bytes)) {
        ERR_clear_error();
        key = DecodeDerPrivateKey(bytes, password);
    }
    if (!key) why = DescribePrivateKeyLoadError(path);
    return key;
}

}  // namespace

EvpPkeyPtr DecodePemPrivateKey(const std::vector<unsigned char>& bytes, pem_password_cb* cb, void* u) {
    CountedPassword password{cb, u};
    EvpPkeyPtr key = DecodePrivateKeyBlocks(bytes, password);
    // PEM_read_bio_PrivateKey's older reader, for what the decoders do not know, would derive an encrypted key a
    // second time: it runs only when nothing was decrypted.
    if (key || password.asked > 0) return key;
    BioPtr in = BytesReader(bytes);
    return EvpPkeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, cb, u) : nullptr);
}

EvpPkeyPtr DecodeDerPkcs8PrivateKey(const std::vector<unsigned char>& bytes, const char* password) {
    CountedPassword counted{NoPromptPemPassword, const_cast<char*>(password != nullptr ? password : "")};
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    const unsigned char* p = bytes.data();
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(bytes.size())));
    EvpPkeyPtr key;
    if (sig) OpenEncryptedPkcs8(*sig, counted, key);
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
    return ReadKey(bytes, password, path, why, false);
}

EvpPkeyPtr ReadPemPrivateKey(FILE* in, const char* password, const std::string& path, std::string& why) {
    BioPtr bio(in != nullptr ? BIO_new_fp(in, BIO_NOCLOSE) : nullptr);
    return ReadPemPrivateKey(bio.get(), password, path, why);
}

EvpPkeyPtr ReadPrivateKey(const std::vector<unsigned char>& bytes, const char* password, const std::string& path,
                          std::string& why) {
    return ReadKey(bytes, password, path, why, true);
}

namespace {

EvpPkeyPtr ReadKeyFile(const std::string& path, const char* password, const std::string& unreadPrefix,
                       const std::string& keyPrefix, std::string& why, ReadFailure* unread, bool derToo) {
    std::vector<unsigned char> bytes;
    ReadFailure failure = ReadFailure::kNone;
    const bool read = ReadRegularFile(path, bytes, kMaxInspectedFileSize, &failure);
    if (unread != nullptr) *unread = failure;
    if (!read) {
        why = unreadPrefix + DescribeReadFailure(path, failure);
        return nullptr;
    }
    std::string reason;
    EvpPkeyPtr key = ReadKey(bytes, password, path, reason, derToo);
    if (!key) why = keyPrefix + reason;
    return key;
}

}  // namespace

EvpPkeyPtr ReadPemPrivateKeyFile(const std::string& path, const char* password, const std::string& unreadPrefix,
                                 const std::string& keyPrefix, std::string& why, ReadFailure* unread) {
    return ReadKeyFile(path, password, unreadPrefix, keyPrefix, why, unread, false);
}

EvpPkeyPtr ReadPrivateKeyFile(const std::string& path, const char* password, const std::string& unreadPrefix,
                              const std::string& keyPrefix, std::string& why, ReadFailure* unread) {
    return ReadKeyFile(path, password, unreadPrefix, keyPrefix, why, unread, true);
}
