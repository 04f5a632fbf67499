#include "support/cert_fixtures.h"

#include <openssl/pem.h>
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
    RunOpenssl("req -x509 -new -key " + ShellQuote(keyPath) + " -subj " + ShellQuote(subject) + " -days 30 " +
               extraArgs + " -out " + ShellQuote(certPath));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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
    X509SigPtr sig(in ? PEM_read_bio_PKCS8(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!sig) throw std::runtime_error("no EncryptedPrivateKeyInfo in:\n" + pem);
    return sig;
}

struct ItemFree {
    const ASN1_ITEM* item;
    void operator()(void* p) const { ASN1_item_free(static_cast<ASN1_VALUE*>(p), item); }
};

// Decodes the parameter as T, lets change edit it and packs it back.
template <typename T, typename Change>
void Repack(const ASN1_ITEM* item, ASN1_TYPE** param, Change change) {
    std::unique_ptr<T, ItemFree> value(static_cast<T*>(ASN1_TYPE_unpack_sequence(item, *param)), ItemFree{item});
    if (!value) throw std::runtime_error("unexpected encryption parameters");
    change(*value);
    ASN1_TYPE* packed = ASN1_TYPE_pack_sequence(item, value.get(), param);
    if (packed == nullptr) throw std::runtime_error("could not re-encode the encryption parameters");
}

}  // namespace

std::string CostlyKeyPem(Kdf kdf, int64_t value, const std::string& password, const std::string& chosen) {
    const TempDir dir;
    const std::string scheme = kdf == Kdf::kScrypt   ? "-scrypt"
                               : !chosen.empty()     ? chosen + " -iter 1000"
                               : kdf == Kdf::kPbkdf2 ? "-v2 aes-256-cbc -iter 1000"
                                                     : "-v1 PBE-SHA1-3DES -iter 1000";
    RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(dir / "plain.pem"));
    RunOpenssl("pkcs8 -topk8 -in " + ShellQuote(dir / "plain.pem") + " " + scheme + " -passout pass:" + password +
               " -out " + ShellQuote(dir / "enc.pem"));
    X509SigPtr sig = ReadSig(ReadTestFile(dir / "enc.pem"));
    X509_ALGOR* alg = nullptr;
    X509_SIG_getm(sig.get(), &alg, nullptr);
    auto setCount = [value](ASN1_INTEGER* count) {
        if (ASN1_INTEGER_set_int64(count, value) != 1) throw std::runtime_error("could not set the count");
    };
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
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PKCS8(out.get(), sig.get()) != 1) throw std::runtime_error("could not write the key");
    char* data = nullptr;
    const long len = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

std::vector<unsigned char> PemKeyToDer(const std::string& pem) {
    X509SigPtr sig = ReadSig(pem);
    unsigned char* der = nullptr;
    const int len = i2d_X509_SIG(sig.get(), &der);
    if (len <= 0) throw std::runtime_error("could not encode the key");
    std::vector<unsigned char> bytes(der, der + len);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace certfix
