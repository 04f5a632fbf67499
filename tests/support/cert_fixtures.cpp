/*
 * Produces keys, certificates and encrypted PKCS#8 keys for tests, partly by running the openssl
 * command-line tool and partly by sealing or re-encoding ASN.1 structures through the library. The
 * command-line helpers write files and read them back as bytes. The key helpers read an
 * EncryptedPrivateKeyInfo (ReadSig), change its algorithm parameters in place through Repack, and
 * write it out again as PEM (Pkcs8Pem). Intermediate files go into a TempDir that lasts only for
 * the call, and failures throw std::runtime_error.
 */
#include "support/cert_fixtures.h"

#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/ossl_ptr.h"

namespace certfix {

std::string RunOpenssl(const std::string& args) { return OpensslOrThrow(args); }

void MakeKey(const std::string& path, const std::string& type) {
    std::string algo;
    if (type == "rsa")
        algo = "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
    else if (type == "ec384")
        algo = "-algorithm EC -pkeyopt ec_paramgen_curve:secp384r1";
    else if (type == "ed25519")
        algo = "-algorithm ED25519";
    else
        throw std::runtime_error("unknown key type " + type);
    RunOpenssl("genpkey " + algo + " -out " + ShellQuote(path));
}

void MakeSelfSigned(const std::string& certPath, const std::string& keyPath, const std::string& subject,
                    const std::string& extraArgs) {
    // extraArgs is pasted unquoted, so it can carry several options.
    RunOpenssl("req -x509 -new -key " + ShellQuote(keyPath) + " -subj " + ShellQuote(subject) + " -days 30 " +
               extraArgs + " -out " + ShellQuote(certPath));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector rather than an error.
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> ToDer(const std::string& pemPath, const std::string& derPath) {
    RunOpenssl("x509 -in " + ShellQuote(pemPath) + " -outform DER -out " + ShellQuote(derPath));
    return ReadBytes(derPath);
}

namespace {

X509SigPtr ReadSig(const std::string& pem) {
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // Only an ENCRYPTED PRIVATE KEY block is accepted. A plain key, or a buffer that could not be
    // made, throws with the text attached.
    X509SigPtr sig(in ? PEM_read_bio_PKCS8(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!sig) throw std::runtime_error("no EncryptedPrivateKeyInfo in:\n" + pem);
    return sig;
}

struct ItemFree {
    const ASN1_ITEM* item;
    // Frees a generically decoded value through its ASN.1 item, since there is no type-specific
    // free function to call.
    void operator()(void* p) const { ASN1_item_free(static_cast<ASN1_VALUE*>(p), item); }
};

// Decodes the parameter as T, lets change edit it and packs it back.
template <typename T, typename Change>
void Repack(const ASN1_ITEM* item, ASN1_TYPE** param, Change change) {
    // unpack_sequence decodes a separate copy. The edit takes effect only because pack_sequence
    // writes the new encoding back into *param.
    std::unique_ptr<T, ItemFree> value(static_cast<T*>(ASN1_TYPE_unpack_sequence(item, *param)), ItemFree{item});
    if (!value) throw std::runtime_error("unexpected encryption parameters");
    change(*value);
    ASN1_TYPE* packed = ASN1_TYPE_pack_sequence(item, value.get(), param);
    if (packed == nullptr) throw std::runtime_error("could not re-encode the encryption parameters");
}

std::string Pkcs8Pem(const X509_SIG* sig) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PKCS8(out.get(), sig) != 1) throw std::runtime_error("could not write the key");
    char* data = nullptr;
    // The memory BIO owns data, so it is copied before out is freed.
    const long len = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

template <typename T>
std::vector<unsigned char> Der(const T* value, int (*encode)(const T*, unsigned char**)) {
    unsigned char* der = nullptr;
    // The i2d function allocates the buffer because der starts null; its bytes are copied and the
    // buffer is released with OPENSSL_free.
    const int len = encode(value, &der);
    if (len <= 0) throw std::runtime_error("could not encode to DER");
    std::vector<unsigned char> bytes(der, der + len);
    OPENSSL_free(der);
    return bytes;
}

ASN1_OBJECT* Oid(const std::string& text) {
    // The 1 accepts only the dotted numeric form, not names. Callers hand the returned object to
    // structures that take it over.
    ASN1_OBJECT* oid = OBJ_txt2obj(text.c_str(), 1);
    if (oid == nullptr) throw std::runtime_error("not an OID: " + text);
    return oid;
}

}  // namespace

std::string CostlyKeyPem(Kdf kdf, int64_t value, const std::string& password, const std::string& chosen) {
    const TempDir dir;
    // Scrypt ignores chosen; for the other KDFs chosen replaces the default scheme. The count of
    // 1000 keeps the file cheap to make, and RecostKeyPem then writes in the real value.
    const std::string scheme = kdf == Kdf::kScrypt   ? "-scrypt"
                               : !chosen.empty()     ? chosen + " -iter 1000"
                               : kdf == Kdf::kPbkdf2 ? "-v2 aes-256-cbc -iter 1000"
                                                     : "-v1 PBE-SHA1-3DES -iter 1000";
    RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(dir / "plain.pem"));
    // password goes into the command line unquoted, so it must be a single shell word.
    RunOpenssl("pkcs8 -topk8 -in " + ShellQuote(dir / "plain.pem") + " " + scheme + " -passout pass:" + password +
               " -out " + ShellQuote(dir / "enc.pem"));
    return RecostKeyPem(ReadTestFile(dir / "enc.pem"), kdf, value);
}

std::string RecostKeyPem(const std::string& pem, Kdf kdf, int64_t value) {
    X509SigPtr sig = ReadSig(pem);
    X509_ALGOR* alg = nullptr;
    // Only the algorithm identifier is fetched. The encrypted data is left as it is, so nothing is
    // re-derived or re-encrypted.
    X509_SIG_getm(sig.get(), &alg, nullptr);
    // Shared by all three branches; for scrypt it sets p and leaves N and r alone.
    auto setCount = [value](ASN1_INTEGER* count) {
        if (ASN1_INTEGER_set_int64(count, value) != 1) throw std::runtime_error("could not set the count");
    };
    // PBES1 holds the count directly in its parameters. PBES2 nests a key-derivation algorithm
    // whose own parameters hold it, so that branch repacks twice, and the inner Repack finishes
    // inside the outer change before the outer one re-encodes.
    if (kdf == Kdf::kPbe) {
        Repack<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), &alg->parameter, [&](PBEPARAM& p) { setCount(p.iter); });
    } else {
        Repack<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), &alg->parameter, [&](PBE2PARAM& pbe2) {
            ASN1_TYPE** kdfParam = &pbe2.keyfunc->parameter;
            if (kdf == Kdf::kPbkdf2)
                Repack<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), kdfParam, [&](PBKDF2PARAM& p) { setCount(p.iter); });
            else
                Repack<SCRYPT_PARAMS>(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdfParam,
                                      [&](SCRYPT_PARAMS& p) { setCount(p.parallelizationParameter); });
        });
    }
    return Pkcs8Pem(sig.get());
}

std::string BehindLegacyLayer(const std::string& label, const std::vector<unsigned char>& der,
                              const std::string& layerPassword) {
    BioPtr out(BIO_new(BIO_s_mem()));
    EVP_CIPHER_INFO cipher;
    // Only the cipher and IV fields of EVP_CIPHER_INFO are used; they drive both the sealing and
    // the DEK-Info header.
    cipher.cipher = EVP_aes_128_cbc();
    if (!out || RAND_bytes(cipher.iv, EVP_CIPHER_get_iv_length(cipher.cipher)) != 1)
        throw std::runtime_error("no random");
    // What PEM_ASN1_write_bio does, for any label: the key from the password and the IV's first 8 bytes.
    unsigned char key[EVP_MAX_KEY_LENGTH];
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // The 16 extra bytes leave room for CBC padding, which adds at most one 16-byte block.
    std::vector<unsigned char> sealed(der.size() + 16);
    int head = 0, tail = 0;
    if (!ctx ||
        EVP_BytesToKey(cipher.cipher, EVP_md5(), cipher.iv,
                       reinterpret_cast<const unsigned char*>(layerPassword.data()),
                       static_cast<int>(layerPassword.size()), 1, key, nullptr) <= 0 ||
        EVP_EncryptInit_ex(ctx.get(), cipher.cipher, nullptr, key, cipher.iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), sealed.data(), &head, der.data(), static_cast<int>(der.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + head, &tail) != 1)
        throw std::runtime_error("could not seal the layer");
    char header[PEM_BUFSIZE] = "";
    // Proc-Type comes first and DEK-Info follows with the IV in hex, the header order the
    // traditional PEM readers parse.
    PEM_proc_type(header, PEM_TYPE_ENCRYPTED);
    PEM_dek_info(header, "AES-128-CBC", EVP_CIPHER_get_iv_length(cipher.cipher), reinterpret_cast<char*>(cipher.iv));
    // head + tail is the ciphertext length, so 100 DER bytes seal to 112, and 96 seal to 112
    // because a full pad block is added.
    if (PEM_write_bio(out.get(), label.c_str(), header, sealed.data(), head + tail) <= 0)
        throw std::runtime_error("could not write the block");
    char* data = nullptr;
    const long len = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

// The temporary X509_SIG is freed at the end of the full expression, after Der has copied its
// bytes.
std::vector<unsigned char> PemKeyToDer(const std::string& pem) { return Der(ReadSig(pem).get(), i2d_X509_SIG); }

std::string SealedKeyPem(const SealedKey& key, const std::string& password) {
    unsigned char salt[8], iv[16], derived[32];
    // A fresh salt and IV on each call means two sealings of the same key under the same password
    // differ.
    if (RAND_bytes(salt, sizeof salt) != 1 || RAND_bytes(iv, sizeof iv) != 1) throw std::runtime_error("no random");
    // The identifier records key.prf, while the derivation below uses prfDigest, so the two must
    // name the same hash for the key to open. Its 2048 iterations, salt and IV must match the ones
    // used below.
    std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> alg(
        PKCS5_pbe2_set_iv_ex(EVP_aes_256_cbc(), 2048, salt, sizeof salt, iv,
                             key.prf != 0 ? key.prf : NID_hmacWithSHA256, nullptr),
        X509_ALGOR_free);
    EvpMdPtr md(EVP_MD_fetch(nullptr, key.prfDigest.c_str(), nullptr));
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    std::vector<unsigned char> sealed(key.privateKeyInfo.size() + 16);
    int head = 0, tail = 0;
    if (!alg || !md || !ctx ||
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt, 2048, md.get(),
                          sizeof derived, derived) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, derived, iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), sealed.data(), &head, key.privateKeyInfo.data(),
                          static_cast<int>(key.privateKeyInfo.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + head, &tail) != 1)
        throw std::runtime_error("could not seal the key");
    sealed.resize(static_cast<std::size_t>(head + tail));
    // The OIDs are swapped only after encryption, so the ciphertext stays a real AES-256-CBC
    // sealing under PBKDF2 whatever the identifier then claims.
    if (!key.cipher.empty())
        Repack<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), &alg->parameter, [&](PBE2PARAM& pbe2) {
            // The old object is freed before the new one takes its place, so the structure keeps
            // owning exactly one.
            ASN1_OBJECT_free(pbe2.encryption->algorithm);
            pbe2.encryption->algorithm = Oid(key.cipher);
        });
    if (!key.scheme.empty()) {
        ASN1_OBJECT_free(alg->algorithm);
        alg->algorithm = Oid(key.scheme);
    }
    X509SigPtr sig(X509_SIG_new());
    X509_ALGOR* sigAlg = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    // X509_SIG_getm gives pointers into sig, so the copy and the octet-string set below fill sig
    // itself.
    if (sig) X509_SIG_getm(sig.get(), &sigAlg, &digest);
    if (!sig || X509_ALGOR_copy(sigAlg, alg.get()) != 1 ||
        ASN1_OCTET_STRING_set(digest, sealed.data(), static_cast<int>(sealed.size())) != 1)
        throw std::runtime_error("could not encode the key");
    return Pkcs8Pem(sig.get());
}

std::vector<unsigned char> EcPrivateKeyInfo() {
    const TempDir dir;
    RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(dir / "k.pem"));
    RunOpenssl("pkcs8 -topk8 -nocrypt -in " + ShellQuote(dir / "k.pem") + " -outform DER -out " +
               ShellQuote(dir / "k.der"));
    return ReadBytes(dir / "k.der");
}

std::vector<unsigned char> PrivateKeyInfo(const std::string& algorithm, const std::string& curve,
                                          const std::vector<unsigned char>& body) {
    Pkcs8PrivKeyInfoPtr info(PKCS8_PRIV_KEY_INFO_new());
    // PKCS8_pkey_set0 takes ownership of the buffer, which is why body is duplicated with
    // OpenSSL's allocator.
    auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(body.data(), body.size()));
    if (!info || copy == nullptr ||
        PKCS8_pkey_set0(info.get(), Oid(algorithm), 0, curve.empty() ? V_ASN1_UNDEF : V_ASN1_OBJECT,
                        curve.empty() ? nullptr : Oid(curve), copy, static_cast<int>(body.size())) != 1)
        throw std::runtime_error("could not make the PrivateKeyInfo");
    return Der(info.get(), i2d_PKCS8_PRIV_KEY_INFO);
}

std::string Sha3PrfKeyPem(const std::string& password) {
    // prf names hmac-sha3-256 and prfDigest is SHA3-256, so the identifier and the derived key
    // agree.
    return SealedKeyPem({EcPrivateKeyInfo(), NID_hmac_sha3_256, "SHA3-256", "", ""}, password);
}

std::string MlDsaKeyPem(const std::string& password) {
    // prf 0 falls back to hmacWithSHA256 over SHA256, and the empty scheme and cipher keep PBES2
    // and AES-256-CBC, so only the wrapped algorithm is unknown.
    return SealedKeyPem(
        {PrivateKeyInfo("2.16.840.1.101.3.4.3.17", "", std::vector<unsigned char>(32, 7)), 0, "SHA256", "", ""},
        password);
}

std::vector<unsigned char> Ed25519OneAsymmetricKeyV2() {
    const TempDir dir;
    RunOpenssl("genpkey -algorithm ED25519 -outform DER -out " + ShellQuote(dir / "k.der"));
    RunOpenssl("pkey -in " + ShellQuote(dir / "k.der") + " -inform DER -pubout -outform DER -out " +
               ShellQuote(dir / "p.der"));
    const std::vector<unsigned char> v1 = ReadBytes(dir / "k.der"), spki = ReadBytes(dir / "p.der");
    // 30 2e | 02 01 00 | 30 05 06 03 2b 65 70 | 04 22 04 20 <32 bytes>, and the SPKI ends in 03 21 00 <32 bytes>.
    if (v1.size() != 48 || spki.size() != 44) throw std::runtime_error("unexpected Ed25519 encodings");
    // 0x51 is the new content length: the 46 bytes of v1 after its two-byte header, plus 2 bytes
    // of [1] tag and length, plus 33 bytes of BIT STRING content, make 81.
    std::vector<unsigned char> v2 = {0x30, 0x51};
    v2.insert(v2.end(), v1.begin() + 2, v1.end());
    v2[4] = 0x01;                       // version v2
    v2.insert(v2.end(), {0x81, 0x21});  // [1] IMPLICIT BIT STRING publicKey
    // The last 33 bytes of the SPKI are the unused-bits byte 00 followed by the 32-byte public
    // key.
    v2.insert(v2.end(), spki.end() - 33, spki.end());
    return v2;
}

std::vector<unsigned char> WithExtraElement(const std::vector<unsigned char>& sequence) {
    // A short-form or two-byte long-form outer length, which every key the tests seal has.
    std::size_t head = sequence.at(1) < 0x80 ? 2 : 2 + (sequence[1] & 0x7f);
    std::vector<unsigned char> body(sequence.begin() + static_cast<long>(head), sequence.end());
    body.insert(body.end(), {0x05, 0x00});  // NULL
    std::vector<unsigned char> out = {0x30};
    // The new length is re-encoded in its shortest form. For example, a body of 127 + 2 = 129
    // bytes starts 30 81 81.
    if (body.size() < 0x80) {
        out.push_back(static_cast<unsigned char>(body.size()));
    } else if (body.size() < 0x100) {
        out.insert(out.end(), {0x81, static_cast<unsigned char>(body.size())});
    } else {
        out.insert(out.end(), {0x82, static_cast<unsigned char>(body.size() >> 8),
                               static_cast<unsigned char>(body.size() & 0xff)});
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace certfix
