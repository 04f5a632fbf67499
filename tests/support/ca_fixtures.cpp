/*
 * Builds test keys, certificates and CA directories in memory through the OpenSSL library, and
 * provides scoped helpers that cap file sizes or make a change after a CA file read. MakeKey feeds
 * MakeCert, and WriteCaFiles stores the resulting certificate and key as PEM. WriteNewCa chains
 * these three into a self-signed EC CA, and WriteOpenSslCaConfig writes a configuration that
 * points at such a directory. Every failed OpenSSL step goes through Check and surfaces as
 * std::runtime_error prefixed with "fixture: ".
 */
#include "ca_fixtures.h"

#include <openssl/dsa.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "ca/ca_file.h"

namespace fs = std::filesystem;

namespace ca_test {

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("fixture: ") + what);
}

// Walks the text from slash to slash, and each part is split at its first '=' into one entry, so
// "/CN=a/O=b" yields CN=a and then O=b. An empty text gives an empty name; text that does not
// start with '/', or a part without '=', throws.
X509NamePtr ParseOneline(const std::string& text) {
    X509NamePtr name(X509_NAME_new());
    std::size_t pos = 0;
    while (pos < text.size()) {
        Check(text[pos] == '/', "subject must start with /");
        std::size_t next = text.find('/', pos + 1);
        std::string part = text.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        std::size_t eq = part.find('=');
        Check(eq != std::string::npos, "subject part without =");
        // Length -1 takes the value up to its terminating null, location -1 appends the entry, and
        // set 0 starts a new RDN, so the entries keep the order of the text.
        Check(X509_NAME_add_entry_by_txt(name.get(), part.substr(0, eq).c_str(), MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(part.c_str() + eq + 1), -1, -1, 0) == 1,
              "subject entry");
        pos = next == std::string::npos ? text.size() : next;
    }
    return name;
}

void AddExt(X509* cert, const X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Naming both the issuer and the subject lets "hash" read the subject's public key and lets
    // "keyid:always" read the issuer's subject key identifier.
    X509V3_set_ctx(&ctx, const_cast<X509*>(issuer), cert, nullptr, nullptr, 0);
    X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    Check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// DSA keys need their parameters first (2048-bit p, 256-bit q).
EVP_PKEY* MakeDsaKey() {
    // The parameters generated here seed the key context. They are owned by 'owned' and freed on
    // return, while the new key goes to the caller.
    EvpPkeyCtxPtr paramCtx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* params = nullptr;
    Check(paramCtx && EVP_PKEY_paramgen_init(paramCtx.get()) == 1 &&
              EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx.get(), 2048) == 1 &&
              EVP_PKEY_paramgen(paramCtx.get(), &params) == 1,
          "DSA parameters");
    EvpPkeyPtr owned(params);
    EvpPkeyCtxPtr keyCtx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
    EVP_PKEY* key = nullptr;
    Check(keyCtx && EVP_PKEY_keygen_init(keyCtx.get()) == 1 && EVP_PKEY_keygen(keyCtx.get(), &key) == 1, "DSA key");
    return key;
}

}  // namespace

EvpPkeyPtr MakeKey(const std::string& type) {
    EVP_PKEY* key = nullptr;
    // Any other name goes to EVP_PKEY_Q_keygen without parameters, which covers ED25519; a name
    // OpenSSL cannot generate gives null and throws below.
    if (type == "EC")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    else if (type == "RSA")
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    else if (type == "DSA")
        key = MakeDsaKey();
    else
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, type.c_str());
    Check(key != nullptr, "key generation");
    return EvpPkeyPtr(key);
}

X509Ptr MakeCert(const CertParams& params, EVP_PKEY* key, const X509* issuerCert, EVP_PKEY* issuerKey) {
    X509Ptr cert(X509_new());
    Check(cert && X509_set_version(cert.get(), X509_VERSION_3) == 1, "version");
    // The serial bytes are read big-endian, so the default {0x10, 0x00} becomes 4096.
    BignumPtr bn(BN_bin2bn(params.serial.data(), static_cast<int>(params.serial.size()), nullptr));
    Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    Check(serial && X509_set_serialNumber(cert.get(), serial.get()) == 1, "serial");
    X509NamePtr subject = ParseOneline(params.subject);
    Check(X509_set_subject_name(cert.get(), subject.get()) == 1, "subject");
    // With no issuer certificate the issuer name is the subject itself, which makes the
    // certificate self-issued.
    const X509_NAME* issuerName = issuerCert ? X509_get_subject_name(issuerCert) : subject.get();
    Check(X509_set_issuer_name(cert.get(), issuerName) == 1, "issuer");
    // notBefore is set one hour in the past, so a check made right after creation finds the
    // certificate already valid.
    Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
    if (params.notAfter.empty())
        Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400) != nullptr, "notAfter");
    else
        Check(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), params.notAfter.c_str()) == 1, "notAfter");
    // The public key must be set before the extensions, because the "hash" subject key identifier
    // is computed from it.
    Check(X509_set_pubkey(cert.get(), key) == 1, "pubkey");
    const X509* issuerForExt = issuerCert ? issuerCert : cert.get();
    AddExt(cert.get(), issuerForExt, NID_subject_key_identifier, "hash");
    // On a self-signed certificate this copies the subject key identifier added on the line above,
    // since the certificate is its own issuer.
    AddExt(cert.get(), issuerForExt, NID_authority_key_identifier, "keyid:always");
    if (params.isCa) {
        AddExt(cert.get(), issuerForExt, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(cert.get(), issuerForExt, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    EVP_PKEY* signer = issuerKey ? issuerKey : key;
    // Ed25519 and Ed448 sign without a separate digest and need a null md; every other key signs
    // with SHA-256.
    const bool edKey = EVP_PKEY_is_a(signer, "ED25519") || EVP_PKEY_is_a(signer, "ED448");
    Check(X509_sign(cert.get(), signer, edKey ? nullptr : EVP_sha256()) > 0, "sign");
    return cert;
}

std::string CertToPem(const X509* cert) {
    BioPtr mem(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(mem.get(), cert) == 1, "PEM");
    char* data = nullptr;
    long len = BIO_get_mem_data(mem.get(), &data);
    // The memory BIO owns data, so the bytes are copied into the string before mem is freed.
    return std::string(data, static_cast<std::size_t>(len));
}

void WriteCaFiles(const std::string& caDir, const X509* cert, EVP_PKEY* key, const std::string& password) {
    fs::create_directories(caDir + "/private");
    WriteTestFile(caDir + "/cacert.pem", CertToPem(cert));
    BioPtr mem(BIO_new(BIO_s_mem()));
    // An empty password writes the key unencrypted. Otherwise the password and its length are
    // passed directly, so no PEM callback is asked for one.
    const EVP_CIPHER* cipher = password.empty() ? nullptr : EVP_aes_256_cbc();
    Check(PEM_write_bio_PKCS8PrivateKey(mem.get(), key, cipher, password.empty() ? nullptr : password.c_str(),
                                        static_cast<int>(password.size()), nullptr, nullptr) == 1,
          "key PEM");
    char* data = nullptr;
    long len = BIO_get_mem_data(mem.get(), &data);
    WriteTestFile(caDir + "/private/cakey.pem", std::string(data, static_cast<std::size_t>(len)));
}

TestCa WriteNewCa(const std::string& caDir, const std::string& subject) {
    TestCa ca;
    ca.key = MakeKey("EC");
    CertParams params;
    params.subject = subject;
    params.isCa = true;
    ca.cert = MakeCert(params, ca.key.get(), nullptr, nullptr);
    WriteCaFiles(caDir, ca.cert.get(), ca.key.get());
    return ca;
}

std::string WriteOpenSslCaConfig(const std::string& caDir) {
    // The path is made absolute so that the config's $dir references resolve even when openssl
    // runs from another working directory. The config file goes into caDir's parent.
    const std::string dir = fs::absolute(caDir).string();
    const std::string path = fs::path(dir).parent_path().string() + "/ca.cnf";
    WriteTestFile(path,
                  "[ ca ]\n"
                  "default_ca = CA_default\n"
                  "[ CA_default ]\n"
                  "dir = " +
                      dir +
                      "\n"
                      "database = $dir/index.txt\n"
                      "serial = $dir/serial\n"
                      "crlnumber = $dir/crlnumber\n"
                      "new_certs_dir = $dir/newcerts\n"
                      "certificate = $dir/cacert.pem\n"
                      "private_key = $dir/private/cakey.pem\n"
                      "default_md = sha256\n"
                      "default_days = 30\n"
                      "default_crl_days = 7\n"
                      "policy = policy_any\n"
                      "unique_subject = no\n"
                      "[ policy_any ]\n"
                      "commonName = supplied\n"
                      "[ req ]\n"
                      "distinguished_name = req_dn\n"
                      "prompt = no\n"
                      "[ req_dn ]\n"
                      "CN = unused\n");
    return path;
}

unsigned FileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // a 0600 key file gives 0600.
    return st.st_mode & 07777;
}

FileSizeLimit::FileSizeLimit(unsigned long limit) {
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    oldCur_ = old.rlim_cur;
    oldMax_ = old.rlim_max;
    // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the
    // process. The previous handler is saved for the destructor.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    // Only the soft limit changes and the hard limit stays as it was, which lets the destructor
    // raise the soft limit back.
    lim.rlim_cur = limit;
    Check(::setrlimit(RLIMIT_FSIZE, &lim) == 0, "setrlimit");
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit lim {};
    lim.rlim_cur = oldCur_;
    lim.rlim_max = oldMax_;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, oldHandler_);
}

ChangeAfterCaFileRead::ChangeAfterCaFileRead(int read, std::function<void()> change) : read_(read) {
    // The hook counts every CA file read from now on and runs change only on the read_-th, so a
    // read below 1 never triggers it. The lambda captures this, which is why the destructor must
    // clear the hook.
    SetAfterCaFileReadHookForTesting([this, change = std::move(change)] {
        if (++reads_ == read_) change();
    });
}

// Clearing the hook stops later reads from calling into a destroyed object.
ChangeAfterCaFileRead::~ChangeAfterCaFileRead() { SetAfterCaFileReadHookForTesting(nullptr); }

}  // namespace ca_test
