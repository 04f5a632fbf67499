// Signing requests made by the openssl tool: the subset rules, the refusals, and openssl as oracle.
#include "generation/external_signing.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "ca/ca_directory.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/ca_fixtures.h"
#include "support/cert_fixtures.h"
#include "support/oracle.h"
#include "util/files.h"
#include "util/text_copy.h"
#include "util/write_targets.h"

namespace fs = std::filesystem;

namespace {

const char* const kTemplate =
    "[ leaf ]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = critical, digitalSignature, keyEncipherment\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid,issuer\n"
    "[ leaf_san ]\n"
    "basicConstraints = CA:FALSE\n"
    "subjectAltName = DNS:template.example\n"
    "[ bare ]\n"
    "basicConstraints = CA:FALSE\n";

std::string Q(const std::string& s) { return ShellQuote(s); }

std::string Openssl(const std::string& args) { return ca_test::Shell("openssl " + args).output; }

class ExternalSigningTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        caKey = ca_test::MakeKey("EC");
        ca_test::CertParams params;
        params.subject = "/CN=External CA";
        params.isCa = true;
        caCert = ca_test::MakeCert(params, caKey.get(), nullptr, nullptr);
        ca_test::WriteCaFiles("ca", caCert.get(), caKey.get());
        WriteTestFile("t.cnf", kTemplate);
        ASSERT_EQ(RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out req.key"), 0);
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        static const AppState kInitial;
        CopyBounded(app.caPassword, kInitial.caPassword);
        CopyBounded(app.certSerialNumber, kInitial.certSerialNumber);
        app.selectedFormat = kInitial.selectedFormat;
        app.selectedHashAlgo = kInitial.selectedHashAlgo;
        app.usePKI = false;
        app.pkiReady = false;
        app.statusText = kInitial.statusText;
        app.statusLevel = kInitial.statusLevel;
    }

    // A request over req.key (or keyPath) with the given -addext options.
    static void MakeRequest(const std::string& path, const std::string& addext,
                            const std::string& keyPath = "req.key") {
        ASSERT_EQ(RunCommand("openssl req -new -key " + Q(keyPath) + " -subj /CN=req.example -out " + Q(path) + " " +
                             addext + " 2>/dev/null"),
                  0);
    }

    bool Sign(const std::string& csr, const std::string& section, std::string& err, const std::string& out = "out.pem",
              const std::string& cnf = "t.cnf", const std::string& caCertPath = "ca/cacert.pem",
              const std::string& caKeyPath = "ca/private/cakey.pem") {
        err.clear();
        return SignExternalCsr(csr, caCertPath, caKeyPath, out, section, cnf, 30, err);
    }

    // A CA of its own key type in caDir (cacert.pem, private/cakey.pem).
    static void WriteSelfSignedCa(const std::string& caDir, const std::string& keyType, const std::string& subject) {
        EvpPkeyPtr key = ca_test::MakeKey(keyType);
        ca_test::CertParams params;
        params.subject = subject;
        params.isCa = true;
        X509Ptr cert = ca_test::MakeCert(params, key.get(), nullptr, nullptr);
        ca_test::WriteCaFiles(caDir, cert.get(), key.get());
    }

    static std::string Extensions(const std::string& cert) {
        return Openssl("x509 -in " + Q(cert) +
                       " -noout -ext keyUsage,extendedKeyUsage,subjectAltName,basicConstraints");
    }

public:
    TempDir dir;
    ScopedChdir cd{dir.path()};
    EvpPkeyPtr caKey;
    X509Ptr caCert;
};

TEST_F(ExternalSigningTest, RequestedUsagesWithinTheTemplateAndTheRefusals) {
    struct Case {
        const char* name;
        std::string addext;
        std::string section;
        std::string message;  // empty: signed
        std::string shows;    // in the certificate's usage extensions
        std::string hides;    // not in them
        std::string sources;  // "KeyUsage from X; EKU from Y" of the message
    };
    const Case cases[] = {
        {"KeyUsage subset", "-addext keyUsage=digitalSignature", "leaf", "",
         "X509v3 Key Usage: critical\n    Digital Signature\n", "Key Encipherment",
         "KeyUsage from CSR (subset honoured); EKU from template"},
        {"KeyUsage beyond a leaf template", "-addext keyUsage=keyCertSign,cRLSign", "leaf",
         "External CSR requests KeyUsage beyond the template: keyCertSign cRLSign - refused.", "", "", ""},
        {"KeyUsage under a template without one", "-addext keyUsage=digitalSignature", "bare",
         "External CSR requests KeyUsage, but the template grants none - refused (nothing to narrow).", "", "", ""},
        {"EKU beyond the template", "-addext extendedKeyUsage=serverAuth,clientAuth", "leaf",
         "External CSR requests EKU beyond the template: TLS Web Client Authentication - refused.", "", "", ""},
        {"EKU under a template without one", "-addext extendedKeyUsage=serverAuth", "bare",
         "External CSR requests Extended Key Usage, but the template grants none - refused.", "", "", ""},
        {"EKU subset", "-addext keyUsage=keyEncipherment -addext extendedKeyUsage=serverAuth", "leaf", "",
         "TLS Web Server Authentication", "Digital Signature",
         "KeyUsage from CSR (subset honoured); EKU from CSR (subset honoured)"},
        {"request SAN wins over the template's", "-addext subjectAltName=DNS:req.example", "leaf_san", "",
         "DNS:req.example", "template.example", "KeyUsage from template; EKU from template"},
        {"template SAN without a request SAN", "", "leaf_san", "", "DNS:template.example", "",
         "KeyUsage from template; EKU from template"},
        {"section missing", "", "absent", "Failed to apply extension section: absent", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("out.pem");
        MakeRequest("r.csr", c.addext);
        std::string err;
        const bool ok = Sign("r.csr", c.section, err);
        if (!c.message.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, c.message);
            EXPECT_EQ(app.statusText, c.message);
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_FALSE(fs::exists("out.pem"));
            continue;
        }
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(app.statusLevel, kStatusSuccess);
        EXPECT_NE(app.statusText.find(c.sources), std::string::npos) << app.statusText;
        const CommandOutput verify = Capture("openssl verify -CAfile ca/cacert.pem out.pem 2>&1");
        EXPECT_EQ(verify.exitCode, 0) << verify.output;
        const std::string exts = Extensions("out.pem");
        EXPECT_NE(exts.find(c.shows), std::string::npos) << exts;
        if (!c.hides.empty()) {
            EXPECT_EQ(exts.find(c.hides), std::string::npos) << exts;
        }
        const std::string text = Openssl("x509 -in out.pem -noout -text");
        std::size_t sans = 0;
        for (std::size_t at = text.find("Subject Alternative Name"); at != std::string::npos;
             at = text.find("Subject Alternative Name", at + 1))
            ++sans;
        EXPECT_LE(sans, 1u) << text;
    }
}

TEST_F(ExternalSigningTest, WithoutRequestExtensionsTheSetIsTheTemplatesAndTheMessageNamesTheRequest) {
    MakeRequest("r.csr", "");
    std::string err;
    ASSERT_TRUE(Sign("r.csr", "leaf", err)) << err;
    ASSERT_EQ(RunCommand("openssl x509 -req -in r.csr -CA ca/cacert.pem -CAkey ca/private/cakey.pem -set_serial 7 "
                         "-days 30 -extfile t.cnf -extensions leaf -out ref.pem 2>/dev/null"),
              0);
    const std::string extensionsOnly =
        " -noout -text -certopt no_header,no_version,no_serial,no_signame,no_validity,no_subject,no_issuer,no_pubkey,"
        "no_sigdump,no_aux";
    EXPECT_EQ(Openssl("x509 -in out.pem" + extensionsOnly), Openssl("x509 -in ref.pem" + extensionsOnly));

    std::string fingerprint = Capture("openssl req -in r.csr -outform DER | openssl dgst -sha256 -r").output;
    fingerprint = fingerprint.substr(0, 64);
    std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    EXPECT_EQ(app.statusText,
              "External CSR signed -> out.pem  [subject+SAN from CSR; KeyUsage from template; EKU from template; "
              "BasicConstraints from leaf]  CSR SHA-256 " +
                  fingerprint);
}

TEST_F(ExternalSigningTest, SerialsFromTheSettingOrRandom) {
    MakeRequest("r.csr", "");
    struct Case {
        const char* setting;
        const char* serial;  // openssl's "serial=" value; null: random, 16 bytes at most
        const char* refusal;
    };
    const Case cases[] = {{"4096", "1000", nullptr},
                          {"0x1000", "1000", nullptr},
                          {"", nullptr, nullptr},
                          {"12ab", nullptr, "Invalid serial number: 12ab"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        fs::remove("out.pem");
        CopyBounded(app.certSerialNumber, c.setting);
        std::string err;
        if (c.refusal) {
            EXPECT_FALSE(Sign("r.csr", "leaf", err));
            EXPECT_EQ(err, c.refusal);
            EXPECT_FALSE(fs::exists("out.pem"));
            continue;
        }
        ASSERT_TRUE(Sign("r.csr", "leaf", err)) << err;
        const std::string serial = Chomp(Openssl("x509 -in out.pem -noout -serial")).substr(7);
        if (c.serial) {
            EXPECT_EQ(serial, c.serial);
        } else {
            EXPECT_GE(serial.size(), 20u) << serial;
            EXPECT_LE(serial.size(), 32u) << serial;
        }
    }
}

TEST_F(ExternalSigningTest, EdDsaCaSignsWithoutADigestWhateverTheHash) {
    WriteSelfSignedCa("edca", "ED25519", "/CN=Ed CA");
    app.selectedHashAlgo = kHashSha1;
    MakeRequest("r.csr", "");
    std::string err;
    ASSERT_TRUE(Sign("r.csr", "leaf", err, "out.pem", "t.cnf", "edca/cacert.pem", "edca/private/cakey.pem")) << err;
    EXPECT_NE(Openssl("x509 -in out.pem -noout -text").find("Signature Algorithm: ED25519"), std::string::npos);
    EXPECT_EQ(Capture("openssl verify -CAfile edca/cacert.pem out.pem").exitCode, 0);
}

TEST_F(ExternalSigningTest, RegisteredOnlyWhenTheWorkspaceIsOnAndReady) {
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    MakeRequest("r.csr", "");
    std::string err;
    app.usePKI = true;
    app.pkiReady = false;
    ASSERT_TRUE(Sign("r.csr", "leaf", err)) << err;
    const std::string message = app.statusText;
    EXPECT_EQ(ReadTestFile("demoCA/index.txt"), "");

    app.pkiReady = true;
    ASSERT_TRUE(Sign("r.csr", "leaf", err)) << err;
    EXPECT_EQ(app.statusText, message);
    const std::string serial = Chomp(Openssl("x509 -in out.pem -noout -serial")).substr(7);
    const std::string cnf = ca_test::WriteOpenSslCaConfig("demoCA");
    const std::string status = Openssl("ca -config " + Q(cnf) + " -status " + serial);
    EXPECT_NE(status.find(serial + "=Valid"), std::string::npos) << status;
}

// OpenSSL 3.0 signs DSA with SHA-384/SHA-512/SHA3 and ECDSA with SHA3, but cannot verify the result.
TEST_F(ExternalSigningTest, DigestsThatCannotBeVerifiedAreRefusedBeforeAnyFile) {
    WriteSelfSignedCa("dsaca", "DSA", "/CN=DSA CA");
    MakeRequest("r.csr", "");
    struct Case {
        const char* ca;
        int hash;
        const char* refusal;  // null: signs, and openssl verifies the certificate
    };
    const Case cases[] = {
        {"dsaca", kHashSha512,
         "OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a DSA key."},
        {"dsaca", kHashSha3_256,
         "OpenSSL 3.0 cannot verify DSA signatures made with SHA3-256: choose SHA-256 or SHA-1 for a DSA key."},
        {"ca", kHashSha3_384,
         "OpenSSL 3.0 cannot verify ECDSA signatures made with SHA3-384: choose SHA-256, SHA-384, SHA-512 or SHA-1 "
         "for an EC key."},
        {"dsaca", kHashSha256, nullptr},
        {"ca", kHashSha512, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ca) + " " + std::to_string(c.hash));
        fs::remove("out.pem");
        app.selectedHashAlgo = c.hash;
        const std::string ca = c.ca;
        std::string err;
        const bool signedOk =
            Sign("r.csr", "leaf", err, "out.pem", "t.cnf", ca + "/cacert.pem", ca + "/private/cakey.pem");
        if (c.refusal) {
            EXPECT_FALSE(signedOk);
            EXPECT_EQ(err, c.refusal);
            EXPECT_EQ(app.statusText, c.refusal);
            EXPECT_FALSE(fs::exists("out.pem"));
            continue;
        }
        ASSERT_TRUE(signedOk) << err;
        const CommandOutput verify = Capture("openssl verify -CAfile " + Q(ca + "/cacert.pem") + " out.pem 2>&1");
        EXPECT_EQ(verify.exitCode, 0) << verify.output;
    }
}

// After `openssl ca` issued serial 1000, a second 1000 would break its database and replace its copy.
TEST_F(ExternalSigningTest, SerialAlreadyInTheDatabaseIsRefusedBeforeAnyFile) {
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    const std::string index = "V\t300101000000Z\t\t1000\tunknown\t/CN=issued.by.openssl\n";
    WriteTestFile("demoCA/index.txt", index);
    WriteTestFile("demoCA/newcerts/1000.pem", "openssl's copy");
    MakeRequest("r.csr", "");
    app.usePKI = true;
    app.pkiReady = true;
    CopyBounded(app.certSerialNumber, "0x1000");
    std::string err;
    EXPECT_FALSE(Sign("r.csr", "leaf", err));
    EXPECT_EQ(err, "Serial 1000 (hex) is already in demoCA/index.txt; choose another serial number.");
    EXPECT_EQ(app.statusText, err);
    EXPECT_FALSE(fs::exists("out.pem"));
    EXPECT_EQ(ReadTestFile("demoCA/index.txt"), index);
    EXPECT_EQ(ReadTestFile("demoCA/newcerts/1000.pem"), "openssl's copy");

    CopyBounded(app.certSerialNumber, "4097");
    ASSERT_TRUE(Sign("r.csr", "leaf", err)) << err;
    EXPECT_EQ(ReadTestFile("demoCA/index.txt").substr(0, index.size()), index);
}

// The CA key renamed to the database's name after the check (a link to it left at its own, so the run reads it)
// has one name, as a database replaced by rename has: it is one of the run's files and no database.
TEST_F(ExternalSigningTest, CaKeyPutAtTheDatabaseNameIsNotRegisteredInto) {
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    MakeRequest("r.csr", "");
    app.usePKI = true;
    app.pkiReady = true;
    const std::string key = "ca/private/cakey.pem", keyBefore = ReadTestFile(key);
    SetAfterWriteCheckHookForTesting([&] {
        fs::rename(key, "demoCA/index.txt");
        fs::create_symlink(fs::absolute("demoCA/index.txt"), key);
    });
    std::string err;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool signedOk = Sign("r.csr", "leaf", err);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string console = testing::internal::GetCapturedStderr();
    SetAfterWriteCheckHookForTesting(nullptr);
    EXPECT_TRUE(signedOk) << err;
    EXPECT_EQ(ReadTestFile(key), keyBefore);
    EXPECT_EQ(out.find("Registered"), std::string::npos) << out;
    EXPECT_NE(console.find("[demoCA] Failed to open index.txt for append: demoCA/index.txt\n"
                           "[demoCA] external-CSR cert registration failed\n"),
              std::string::npos)
        << console;
    EXPECT_TRUE(fs::is_empty("demoCA/newcerts"));
}

TEST_F(ExternalSigningTest, UnusableCaLockRefusesBeforeTheCertificateIsWritten) {
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    ASSERT_EQ(::symlink("elsewhere", "demoCA/.lock"), 0);
    MakeRequest("r.csr", "");
    app.usePKI = true;
    app.pkiReady = true;
    std::string err;
    EXPECT_FALSE(Sign("r.csr", "leaf", err));
    EXPECT_NE(err.find("demoCA/.lock"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists("out.pem"));
    EXPECT_EQ(ReadTestFile("demoCA/index.txt"), "");
}

TEST_F(ExternalSigningTest, RefusalsLeaveNoFile) {
    struct Case {
        const char* name = "";
        std::function<void(ExternalSigningTest&)> arrange;
        std::string csr = "r.csr", out = "out.pem", cnf = "t.cnf";
        std::string caCertPath = "ca/cacert.pem", caKeyPath = "ca/private/cakey.pem";
        std::string message;
        bool prefix = false;
    };
    std::vector<Case> cases;
    auto row = [&cases](const char* name, const std::string& message, bool prefix = false) -> Case& {
        Case c;
        c.name = name;
        c.message = message;
        c.prefix = prefix;
        cases.push_back(std::move(c));
        return cases.back();
    };
    row("missing request", "read_csr_auto: failed to parse 'absent.csr' as PEM or DER CSR.\n", true).csr = "absent.csr";
    {
        Case& r = row("broken self-signature", "External CSR rejected: CSR signature", true);
        r.csr = "r.der";
        r.arrange = [](ExternalSigningTest&) {
            ASSERT_EQ(RunCommand("openssl req -in r.csr -outform DER -out r.der"), 0);
            std::string der = ReadTestFile("r.der");
            der.back() = static_cast<char>(der.back() ^ 0x01);
            WriteTestFile("r.der", der);
        };
    }
    row("CA certificate missing", "Failed to load CA certificate: absent.pem").caCertPath = "absent.pem";
    row("CA key missing", "Failed to open CA key: absent.key").caKeyPath = "absent.key";
    {
        Case& r = row("mismatched pair", "CA certificate and CA private key do not match.");
        r.caKeyPath = "other/private/cakey.pem";
        r.arrange = [](ExternalSigningTest& t) {
            EvpPkeyPtr other = ca_test::MakeKey("EC");
            ca_test::WriteCaFiles("other", t.caCert.get(), other.get());
        };
    }
    {
        Case& r = row("wrong CA password",
                      "Wrong password, or the key is not encrypted the way expected: enc/private/cakey.pem", true);
        r.caKeyPath = "enc/private/cakey.pem";
        r.arrange = [](ExternalSigningTest& t) {
            ca_test::WriteCaFiles("enc", t.caCert.get(), t.caKey.get(), "right");
            CopyBounded(app.caPassword, "wrong");
        };
    }
    {
        Case& r = row("CA key asking for unbounded key derivation",
                      "Key not decrypted: costly.key asks for too much key-derivation work (PBKDF2 iteration count "
                      "2147483647 is above the limit of 5000000).");
        r.caKeyPath = "costly.key";
        r.arrange = [](ExternalSigningTest&) {
            WriteTestFile("costly.key", certfix::CostlyKeyPem(certfix::Kdf::kPbkdf2, 2147483647, "pw"));
        };
    }
    row("request over the CA's own key", "Refusing to sign: the CSR's public key is the CA's own key.").arrange =
        [](ExternalSigningTest&) { MakeRequest("r.csr", "", "ca/private/cakey.pem"); };
    {
        Case& r = row("malformed extension attribute", "External CSR has malformed extensions.");
        r.csr = "bad.csr";
        r.arrange = [](ExternalSigningTest&) {
            BioPtr in(BIO_new_file("req.key", "rb"));
            EvpPkeyPtr key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
            X509ReqPtr req(X509_REQ_new());
            X509_REQ_set_pubkey(req.get(), key.get());
            // An extensionRequest whose value is not a SEQUENCE: the request still verifies.
            X509_REQ_add1_attr_by_NID(req.get(), NID_ext_req, V_ASN1_UTF8STRING,
                                      reinterpret_cast<const unsigned char*>("x"), 1);
            X509_REQ_sign(req.get(), key.get(), EVP_sha256());
            BioPtr out(BIO_new_file("bad.csr", "wb"));
            PEM_write_bio_X509_REQ(out.get(), req.get());
        };
    }
    row("configuration that does not load", "Failed to load extension config: absent.cnf").cnf = "absent.cnf";
    row("output over the CA certificate", "Output files collide: ca/./cacert.pem").out = "ca/./cacert.pem";
    row("output over the CA key", "Output files collide: ca/private/cakey.pem").out = "ca/private/cakey.pem";
    {
        Case& r = row("output linked to the CA key", "Output files collide: key.lnk");
        r.out = "key.lnk";
        r.arrange = [](ExternalSigningTest&) {
            fs::remove("key.lnk");
            fs::create_symlink("ca/private/cakey.pem", "key.lnk");
        };
    }
    {
        Case& r = row("output a hard link of the CA certificate", "Output files collide: hard.pem");
        r.out = "hard.pem";
        r.arrange = [](ExternalSigningTest&) {
            fs::remove("hard.pem");
            fs::create_hard_link("ca/cacert.pem", "hard.pem");
        };
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRequest("r.csr", "-addext subjectAltName=DNS:req.example");
        CopyBounded(app.caPassword, "");
        if (c.arrange) c.arrange(*this);
        const std::string caCertBefore = ReadTestFile(c.caCertPath), caKeyBefore = ReadTestFile(c.caKeyPath);
        fs::remove("out.pem");
        std::string err;
        EXPECT_FALSE(Sign(c.csr, "leaf", err, c.out, c.cnf, c.caCertPath, c.caKeyPath));
        if (c.prefix) {
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        } else {
            EXPECT_EQ(err, c.message);
        }
        EXPECT_EQ(app.statusText, err);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(fs::exists("out.pem"));
        EXPECT_EQ(ReadTestFile(c.caCertPath), caCertBefore);
        EXPECT_EQ(ReadTestFile(c.caKeyPath), caKeyBefore);
    }
}

// A request over req.key with subject CN=cn and the given extensions, written as PEM to path; openssl req
// cannot make a request like it.
bool WriteBuiltRequest(const std::string& path, const char* cn, STACK_OF(X509_EXTENSION) * exts) {
    BioPtr in(BIO_new_file("req.key", "rb"));
    EvpPkeyPtr key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    X509ReqPtr req(X509_REQ_new());
    X509NamePtr name(X509_NAME_new());
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_REQ_set_subject_name(req.get(), name.get());
    X509_REQ_set_pubkey(req.get(), key.get());
    if (X509_REQ_add_extensions(req.get(), exts) != 1 || X509_REQ_sign(req.get(), key.get(), EVP_sha256()) <= 0)
        return false;
    BioPtr out(BIO_new_file(path.c_str(), "wb"));
    return PEM_write_bio_X509_REQ(out.get(), req.get()) == 1;
}

// The narrowed KeyUsage is built from the nine named bits only: a request bit past decipherOnly is not carried.
TEST_F(ExternalSigningTest, NarrowedKeyUsageCarriesOnlyTheNamedBits) {
    Asn1BitStringPtr bits(ASN1_BIT_STRING_new());
    ASN1_BIT_STRING_set_bit(bits.get(), 0, 1);
    ASN1_BIT_STRING_set_bit(bits.get(), 9, 1);
    STACK_OF(X509_EXTENSION)* raw = nullptr;
    ASSERT_EQ(X509V3_add1_i2d(&raw, NID_key_usage, bits.get(), 1, X509V3_ADD_DEFAULT), 1);
    X509ExtStackPtr exts(raw);
    ASSERT_TRUE(WriteBuiltRequest("bits.csr", "bits", exts.get()));
    std::string err;
    ASSERT_TRUE(Sign("bits.csr", "leaf", err)) << err;
    BioPtr certIn(BIO_new_file("out.pem", "rb"));
    X509Ptr cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(cert);
    int critical = -1;
    Asn1BitStringPtr usage(
        static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert.get(), NID_key_usage, &critical, nullptr)));
    ASSERT_TRUE(usage);
    EXPECT_EQ(critical, 1);
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(usage.get(), 0), 1);
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(usage.get(), 9), 0);
}

TEST_F(ExternalSigningTest, NameConstraintsRefusal) {
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout nc.key "
                         "-out nc.crt -subj /CN=NC -days 30 -addext basicConstraints=critical,CA:TRUE "
                         "-addext keyUsage=critical,keyCertSign -addext nameConstraints=permitted\\;DNS:allowed.test "
                         "2>/dev/null"),
              0);
    MakeRequest("r.csr", "-addext subjectAltName=DNS:req.example");
    std::string err;
    EXPECT_FALSE(Sign("r.csr", "leaf", err, "out.pem", "t.cnf", "nc.crt", "nc.key"));
    EXPECT_EQ(err.rfind("REFUSED by the CA's Name Constraints (", 0), 0u) << err;
    EXPECT_FALSE(fs::exists("out.pem"));
}

// A requested extension that does not decode is named and refused before any file or register line is written,
// even where the CA's Name Constraints would have passed the names unread.
TEST_F(ExternalSigningTest, UndecodableRequestedExtensionsAreRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout nc.key "
                         "-out nc.crt -subj /CN=NC -days 30 -addext basicConstraints=critical,CA:TRUE "
                         "-addext keyUsage=critical,keyCertSign -addext nameConstraints=permitted\\;DNS:.other.org "
                         "2>/dev/null"),
              0);
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    app.usePKI = true;
    app.pkiReady = true;
    struct Case {
        const char* name;
        std::string extension;  // a line of the request's extension section; "" builds two SANs by hand
        std::string message;
    };
    const Case cases[] = {
        {"subjectAltName", "subjectAltName = DER:3003020101",
         "External CSR's subjectAltName extension does not decode - refused."},
        {"KeyUsage", "keyUsage = DER:020101", "External CSR's KeyUsage extension does not decode - refused."},
        {"Extended Key Usage", "extendedKeyUsage = DER:020101",
         "External CSR's Extended Key Usage extension does not decode - refused."},
        {"BasicConstraints", "basicConstraints = DER:020101",
         "External CSR's BasicConstraints extension does not decode - refused."},
        {"two subjectAltNames", "", "External CSR's subjectAltName extension appears more than once - refused."},
    };
    const std::string serialBefore = ReadTestFile("demoCA/serial");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("out.pem");
        if (!c.extension.empty()) {
            WriteTestFile("req.cnf", "[req]\ndistinguished_name = dn\nreq_extensions = asked\n[dn]\n[asked]\n" +
                                         c.extension + "\n");
            ASSERT_EQ(RunCommand("openssl req -new -config req.cnf -key req.key -subj /CN=a.other.org -out r.csr"), 0);
        } else {
            STACK_OF(X509_EXTENSION)* raw = nullptr;
            for (const char* host : {"a.other.org", "evil.com"}) {
                GeneralNamesPtr names(GENERAL_NAMES_new());
                GENERAL_NAME* name = GENERAL_NAME_new();
                ASN1_IA5STRING* text = ASN1_IA5STRING_new();
                ASN1_STRING_set(text, host, -1);
                GENERAL_NAME_set0_value(name, GEN_DNS, text);
                sk_GENERAL_NAME_push(names.get(), name);
                ASSERT_EQ(X509V3_add1_i2d(&raw, NID_subject_alt_name, names.get(), 0, X509V3_ADD_APPEND), 1);
            }
            X509ExtStackPtr exts(raw);
            ASSERT_TRUE(WriteBuiltRequest("r.csr", "a.other.org", exts.get()));
        }
        std::string err;
        EXPECT_FALSE(Sign("r.csr", "leaf", err, "out.pem", "t.cnf", "nc.crt", "nc.key"));
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(app.statusText, c.message);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(fs::exists("out.pem"));
        EXPECT_EQ(ReadTestFile("demoCA/index.txt"), "");
        EXPECT_TRUE(fs::is_empty("demoCA/newcerts"));
        EXPECT_EQ(ReadTestFile("demoCA/serial"), serialBefore);
    }
}

}  // namespace
