// certavo_write_samples OUTDIR: writes one file of every kind the key and certificate writers produce, with
// the password "pw", for the openssl tool to read back. Exits non-zero when any writer fails.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "generation/cipher_list.h"
#include "generation/key_writers.h"
#include "generation/keygen.h"
#include "generation/serial_digest.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "util/ossl_ptr.h"
#include "util/text_copy.h"

namespace {

// Counts failed writers; main exits 1 when it is non-zero.
int failures = 0;

// A failure is reported and counted but does not stop the run, so one call reports every failing
// writer.
void Check(bool ok, const std::string& what, const std::string& err) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s\n", what.c_str(), err.c_str());
    ++failures;
}

// The mkdir result is not checked; an existing folder is fine, and any other failure shows up as
// writer errors.
void WriteClassicSet(const std::string& dir, EVP_PKEY* key) {
    ::mkdir(dir.c_str(), 0755);
    std::string err;
    app.pkcs8EvpCipher = CipherForPkcs8Nid(-1);  // "None (cleartext)": the password must be ignored
    Check(WritePrivateKeyFile(key, dir + "/pkcs8_clear.pem", true, err), dir + "/pkcs8_clear.pem", err);
    app.pkcs8EvpCipher = CipherForPkcs8Nid(0);
    Check(WritePrivateKeyFile(key, dir + "/pkcs8_default.pem", true, err), dir + "/pkcs8_default.pem", err);
    // The two files written with the false flag are named trad_*, one with encryptTraditional off
    // and one with it on.
    app.encryptTraditional = false;
    Check(WritePrivateKeyFile(key, dir + "/trad_clear.pem", false, err), dir + "/trad_clear.pem", err);
    app.encryptTraditional = true;
    Check(WritePrivateKeyFile(key, dir + "/trad_enc.pem", false, err), dir + "/trad_enc.pem", err);
}

void WritePair(const std::string& out, const char* name, EVP_PKEY* key, bool agreement) {
    std::string err;
    bool priv = false, pub = false;
    std::string base = out + "/" + name;
    if (agreement)
        SaveXPemAndRaw(key, base + "_priv.pem", base + "_pub.pem", priv, pub, err, false);
    else
        SaveEdPemAndRaw(key, base + "_priv.pem", base + "_pub.pem", priv, pub, err, false);
    // The pair counts as written only when both the private and the public file were.
    Check(priv && pub, base, err);
}

bool WriteSelfSigned(const std::string& out, EVP_PKEY* key) {
    std::string err;
    X509Ptr cert(X509_new());
    // Version value 2 is X.509 v3; a failure here or at signing returns false, which main reports
    // as "signing failed".
    if (!cert || X509_set_version(cert.get(), 2) != 1) return false;
    Check(ApplySerialNumber(cert.get(), "", err), "serial", err);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Validity runs from now to 30 days ahead; the issuer is set to the subject name itself.
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 30, 0, nullptr);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("samples"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    app.selectedHashAlgo = 1;
    if (X509_sign(cert.get(), key, SigningDigestFor(key)) <= 0) return false;
    // One certificate is written in format codes 0, 1 and 2, each to its own file.
    Check(WriteCertificateFile(cert.get(), out + "/cert.crt", 0, err), "cert.crt", err);
    Check(WriteCertificateFile(cert.get(), out + "/cert.cer", 1, err), "cert.cer", err);
    Check(WriteCertificateFile(cert.get(), out + "/cert_fmt2.crt", 2, err), "cert_fmt2.crt", err);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc != 2) {
        std::fprintf(stderr, "usage: certavo_write_samples OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    ::umask(022);
    std::string err;
    if (!LoadProviders(err)) {
        std::fprintf(stderr, "%s", err.c_str());
        return 1;
    }
    // Every encrypted sample uses this password; the later cipher settings only choose whether and
    // how it is applied.
    CopyBounded(app.pkcs8Password, "pw");
    app.saveModernAsBin = true;

    EvpPkeyPtr rsa = GenerateRsaKey(2048, err);
    Check(rsa != nullptr, "rsa", err);
    EvpPkeyPtr ec = GenerateEcKey("prime256v1", err);
    Check(ec != nullptr, "ec", err);
    EvpPkeyPtr dsa = GenerateDsaKey(2048, err);
    Check(dsa != nullptr, "dsa", err);
    if (rsa) WriteClassicSet(out + "/rsa", rsa.get());
    if (ec) WriteClassicSet(out + "/ec", ec.get());
    if (dsa) WriteClassicSet(out + "/dsa", dsa.get());

    EvpPkeyPtr dh = GenerateFfdheKey(2048, err);
    Check(dh != nullptr, "dh", err);
    if (dh) {
        app.pkcs8EvpCipher = CipherForPkcs8Nid(0);
        Check(WritePrivateKeyFile(dh.get(), out + "/dh_ffdhe2048.pem", true, err), "dh_ffdhe2048.pem", err);
        // The DH parameters are written from the generated FFDHE key through a separate BIO, apart
        // from its private key file.
        BioPtr bio(BIO_new_file((out + "/dhparams.pem").c_str(), "w"));
        Check(bio && PEM_write_bio_Parameters(bio.get(), dh.get()) == 1, "dhparams.pem", "write failed");
    }

    struct Modern {
        const char* name;
        EvpPkeyPtr (*generate)(std::string&);
        bool agreement;
    };
    // The agreement flag sends x25519 and x448 to SaveXPemAndRaw and the two Ed keys to
    // SaveEdPemAndRaw.
    const Modern modern[] = {{"x25519", GenerateX25519Key, true},
                             {"x448", GenerateX448Key, true},
                             {"ed25519", GenerateEd25519Key, false},
                             {"ed448", GenerateEd448Key, false}};
    for (const Modern& m : modern) {
        EvpPkeyPtr key = m.generate(err);
        Check(key != nullptr, m.name, err);
        if (key) WritePair(out, m.name, key.get(), m.agreement);
    }

    // This path generates and writes in one call, with no key object kept.
    Check(GenerateRsaKeyFile(out + "/rsa_keyonly.pem", 2048, err), "rsa_keyonly.pem", err);
    // Skipped when RSA generation failed, which Check has already counted.
    if (rsa) Check(WriteSelfSigned(out, rsa.get()), "cert", "signing failed");
    return failures == 0 ? 0 : 1;
}
