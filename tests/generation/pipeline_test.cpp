#include "generation/pipeline.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "generation/generate.h"
#include "generation/oracle.h"
#include "generation/pem_bundle.h"
#include "generation/subject_line.h"
#include "settings/kinds.h"
#include "support/refused_file_locks.h"
#include "util/files.h"
#include "util/ossl_ptr.h"

namespace {

namespace fs = std::filesystem;

std::string Template(const std::string& file) { return std::string(CERTAVO_SOURCE_DIR) + "/extensions/" + file; }

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// One self-signed run's arguments, with test-sized defaults.
struct RunArgs {
    std::string key, pub, cert, pfx;
    std::string subject = "/C=US/O=Org/CN=test";
    std::string section = "v3_req";
    int rsaBits = 2048;
    int days = 30;
    std::string pfxPassword = "pw";
};

class PipelineTest : public GenerationSettingsTest {
protected:
    void SetUp() override {
        GenerationSettingsTest::SetUp();
        app.selectedCurveIndex = 0;
        CopyBounded(app.cnfFilename, Template("v3_tls.cnf"));
    }

    RunArgs Paths(const std::string& stem) const {
        RunArgs r;
        r.key = dir / (stem + ".key");
        r.pub = dir / (stem + ".pub");
        r.cert = dir / (stem + ".crt");
        r.pfx = dir / (stem + ".p12");
        return r;
    }

    bool Generate(const RunArgs& r, std::string& err) {
        err.clear();
        return GenerateKeysAndCertificates(r.key, "", r.pub, "", r.cert, "", r.subject, "", r.rsaBits, r.days, 0, r.pfx,
                                           r.pfxPassword, r.section, err);
    }

    // A new CA alone (no end entity, no CA folder), from the CA template's own section.
    void NewCaForm() {
        app.isCaType = true;
        app.keyType = 1;
        app.createEndEntity = false;
        app.usePKI = false;
        app.selectedSection = "v3_ca_tls";
        CopyBounded(app.cnfFilename, Template("v3_ca_tls.cnf"));
        app.cnfEditorText = ReadTestFile(app.cnfFilename);
    }

    std::string CertText(const std::string& cert) {
        return OpensslOut("x509 -in " + ShellQuote(cert) + " -noout -text -nameopt RFC2253");
    }

    TempDir dir;
};

TEST_F(PipelineTest, SelfSignedCertificatesForEverySigningTypeAndSection) {
    struct Key {
        int type;
        int hash;
        const char* signature;
    };
    // OpenSSL 3.0 cannot match a DSA-SHA512 signature to its issuer in verify; DSA uses SHA-256 here.
    const Key keys[] = {{0, 3, "sha512WithRSAEncryption"},
                        {1, 3, "ecdsa-with-SHA512"},
                        {2, 1, "dsa_with_SHA256"},
                        {6, 3, "ED25519"},
                        {7, 3, "ED448"}};
    struct Section {
        const char* file;
        const char* name;
        const char* shows;
    };
    const Section sections[] = {{"v3_tls.cnf", "v3_req", "TLS Web Server Authentication"},
                                {"v3_email.cnf", "v3_email", "E-mail Protection"},
                                {"v3_codesign.cnf", "v3_codesign", "Code Signing"}};
    for (const Key& k : keys) {
        for (const Section& s : sections) {
            SCOPED_TRACE(std::to_string(k.type) + " " + s.name);
            app.keyType = k.type;
            app.selectedHashAlgo = k.hash;
            CopyBounded(app.cnfFilename, Template(s.file));
            RunArgs r = Paths(std::to_string(k.type) + s.name);
            r.section = s.name;
            std::string err;
            ASSERT_TRUE(Generate(r, err)) << err;

            std::string text = CertText(r.cert);
            EXPECT_NE(text.find("Subject: CN=test,O=Org,C=US"), std::string::npos) << text;
            EXPECT_NE(text.find("Issuer: CN=test,O=Org,C=US"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("Signature Algorithm: ") + k.signature), std::string::npos) << text;
            EXPECT_NE(text.find(s.shows), std::string::npos) << text;
            EXPECT_NE(text.find("Version: 3 (0x2)"), std::string::npos);

            std::string out;
            EXPECT_EQ(Openssl("verify -check_ss_sig -CAfile " + ShellQuote(r.cert) + " " + ShellQuote(r.cert), &out),
                      0);
            EXPECT_NE(out.find(": OK"), std::string::npos) << out;
            std::string keyPub = OpensslOut("pkey -in " + ShellQuote(r.key) + " -passin pass: -pubout");
            std::string certPub = OpensslOut("x509 -in " + ShellQuote(r.cert) + " -noout -pubkey");
            EXPECT_NE(keyPub.find("BEGIN PUBLIC KEY"), std::string::npos) << keyPub;
            EXPECT_EQ(keyPub, certPub);
            EXPECT_EQ(FileMode(r.key), 0600);
        }
    }
}

TEST(PipelineSubjectTest, SplitterSkipsAndRefusesAsTheLineSays) {
    struct Case {
        const char* line;
        const char* rfc2253;  // null: refused with message
        const char* message;
    };
    const Case cases[] = {
        {"//", "", nullptr},
        {"/x", "", nullptr},
        {"/CN=a=b", "CN=a=b", nullptr},
        {"/C=US//junk/CN=x", "CN=x,C=US", nullptr},
        {"/emailAddress=a@b.c/CN= spaced ", "CN=\\ spaced\\ ,emailAddress=a@b.c", nullptr},
        {"/XX=1", nullptr, "Unknown subject field: XX"},
        {"/CN=", nullptr, "Failed to add subject entry: CN"},
        {"/C=USA", nullptr, "Failed to add subject entry: C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        X509NamePtr name(X509_NAME_new());
        std::string err;
        bool ok = AddSubjectToName(name.get(), c.line, kSubjectEntryWording, err);
        if (c.rfc2253 == nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, c.message);
            continue;
        }
        ASSERT_TRUE(ok) << err;
        BioPtr bio(BIO_new(BIO_s_mem()));
        X509_NAME_print_ex(bio.get(), name.get(), 0, XN_FLAG_RFC2253);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio.get(), &data);
        EXPECT_EQ(std::string(data, n > 0 ? n : 0), c.rfc2253);
    }
}

// A subject or section the run refuses ends it before its first file: the modern types' key pair once stayed behind.
TEST_F(PipelineTest, SubjectOrSectionRefusalEndsTheRunBeforeAnyFile) {
    struct Case {
        const char* subject;
        const char* section;
        const char* err;
    };
    const Case cases[] = {{"/XX=1", "v3_req", "Unknown subject field: XX"},
                          {"/CN=test", "no_such_section", "Failed to apply extension section: no_such_section"}};
    for (const int type : {kKeyEc, kKeyX25519, kKeyEd25519, kKeyEd448}) {
        app.keyType = type;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(keyTypeNames[type]) + ", " + c.subject + ", " + c.section);
            RunArgs r = Paths("bad");
            r.subject = c.subject;
            r.section = c.section;
            std::string err;
            EXPECT_FALSE(Generate(r, err));
            EXPECT_EQ(err, c.err);
            EXPECT_EQ(app.statusText, err);
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is written";
        }
    }
}

TEST_F(PipelineTest, Pkcs12CarriesTheKeyTheCertificateAndTheDefaultName) {
    app.keyType = 1;
    app.pfxEnabled = true;
    struct Case {
        const char* name;
        int keyNid;
        const char* bag;
    };
    const Case cases[] = {{"clear key", -1, "Key bag"},
                          {"default", 0, "Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC"},
                          {"aes-128-cbc", OBJ_txt2nid("AES-128-CBC"), "Shrouded Keybag: PBES2, PBKDF2, AES-128-CBC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.keyPbeCipherNid = c.keyNid;
        RunArgs r = Paths(std::string("p12_") + std::to_string(c.keyNid));
        std::string err;
        ASSERT_TRUE(Generate(r, err)) << err;
        std::string out;
        ASSERT_EQ(Openssl("pkcs12 -info -nodes -in " + ShellQuote(r.pfx) + " -passin pass:pw", &out), 0) << out;
        EXPECT_NE(out.find("friendlyName: Certificate"), std::string::npos) << out;
        EXPECT_NE(out.find(c.bag), std::string::npos) << out;
        EXPECT_EQ(CountOf(out, "-----BEGIN CERTIFICATE-----"), 1) << out;
        EXPECT_EQ(FileMode(r.pfx), 0600);
    }
    // A given friendly name replaces the default one.
    CopyBounded(app.pfxFriendlyName, "Mine");
    RunArgs named = Paths("named");
    std::string err;
    ASSERT_TRUE(Generate(named, err)) << err;
    EXPECT_NE(
        OpensslOut("pkcs12 -info -nodes -in " + ShellQuote(named.pfx) + " -passin pass:pw").find("friendlyName: Mine"),
        std::string::npos);

    // PKCS#12 on but no file name: nothing is written and nothing is said.
    RunArgs noName = Paths("noname");
    noName.pfx = "";
    ASSERT_TRUE(Generate(noName, err)) << err;
    EXPECT_TRUE(err.empty()) << err;
    int p12Files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) p12Files += e.path().extension() == ".p12" ? 1 : 0;
    EXPECT_EQ(p12Files, 4);
}

TEST_F(PipelineTest, KeyAgreementTypesWriteTheirPairAndNoCertificate) {
    for (int type : {4, 5}) {
        SCOPED_TRACE(type);
        app.keyType = type;
        RunArgs r = Paths("x" + std::to_string(type));
        std::string err;
        ASSERT_TRUE(Generate(r, err)) << err;
        EXPECT_FALSE(Exists(r.cert));
        EXPECT_EQ(app.statusText, std::string(keyTypeNames[type]) + " key pair written to " + r.key +
                                      " (private) and " + r.pub + " (public)");
        EXPECT_EQ(app.statusLevel, kStatusSuccess);
        std::string out;
        EXPECT_EQ(Openssl("pkey -in " + ShellQuote(r.key) + " -noout", &out), 0) << out;
        EXPECT_EQ(Openssl("pkey -pubin -in " + ShellQuote(r.pub) + " -noout", &out), 0) << out;
        EXPECT_EQ(FileMode(r.key), 0600);
    }
}

// The modern types write their key pair before the certificate takes the serial: a serial it refuses once left
// a new key pair behind a failed run.
TEST_F(PipelineTest, UnparsableSerialWritesNothing) {
    for (int type : {4, 6}) {
        app.keyType = type;
        for (const char* serial : {"0", "-1", "0x", "1e3", "08", "18446744073709551616"}) {
            SCOPED_TRACE(std::string(keyTypeNames[type]) + ", serial \"" + serial + "\"");
            CopyBounded(app.certSerialNumber, serial);
            std::string err;
            EXPECT_FALSE(Generate(Paths("s"), err));
            EXPECT_EQ(err, std::string("Invalid serial number: ") + serial);
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is written";
        }
    }
}

TEST_F(PipelineTest, EdDsaWithPkcs8AndACipherWritesTheKeyEncryptedOnce) {
    app.keyType = 6;
    app.exportAsPkcs8 = true;
    CopyBounded(app.pkcs8Password, "pw");
    RunArgs r = Paths("ed");
    std::string err;
    ASSERT_TRUE(Generate(r, err)) << err;
    EXPECT_EQ(app.statusText, "key written to " + r.key + " (private (PKCS#8))");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_NE(ReadTestFile(r.key).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    std::string out;
    EXPECT_EQ(Openssl("pkey -in " + ShellQuote(r.key) + " -passin pass:pw -noout", &out), 0) << out;
    EXPECT_EQ(FileMode(r.key), 0600);
    EXPECT_EQ(Openssl("x509 -in " + ShellQuote(r.cert) + " -noout", &out), 0) << out;
}

// OpenSSL 3.0 signs these pairs but cannot verify them: refused before the key exists.
TEST_F(PipelineTest, SelfSignedDigestsThatCannotBeVerifiedAreRefusedBeforeAnyFile) {
    struct Case {
        int keyType, hash;
        const char* refusal;
    };
    const Case cases[] = {
        {kKeyDsa, kHashSha512,
         "OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a DSA key."},
        {kKeyDsa, kHashSha384,
         "OpenSSL 3.0 cannot verify DSA signatures made with SHA-384: choose SHA-256 or SHA-1 for a DSA key."},
        {kKeyEc, kHashSha3_224,
         "OpenSSL 3.0 cannot verify ECDSA signatures made with SHA3-224: choose SHA-256, SHA-384, SHA-512 or SHA-1 "
         "for an EC key."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        app.keyType = c.keyType;
        app.selectedHashAlgo = c.hash;
        std::string err;
        EXPECT_FALSE(Generate(Paths("refused"), err));
        EXPECT_EQ(err, c.refusal);
        EXPECT_EQ(app.statusText, c.refusal);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST_F(PipelineTest, DhWritesParametersAndKeyAndReportsTheFlowAsNotACertificate) {
    app.keyType = 3;
    app.FFDHEgroup = true;
    app.dhBits = 2048;
    RunArgs r = Paths("dh");
    for (bool withParams : {true, false}) {
        SCOPED_TRACE(withParams);
        const std::string params = withParams ? dir / "dh.params" : "";
        CopyBounded(app.DHparamFile, params);
        std::string err;
        EXPECT_FALSE(Generate(r, err));
        const std::string report = "DH parameters written to: " + params + " | DH private key written to: " + r.key +
                                   "\nNote: self-signed certificates are not applicable for DH keys.";
        EXPECT_EQ(err, report);
        EXPECT_EQ(app.statusText, report);
        EXPECT_EQ(app.statusLevel, kStatusSuccess);
        EXPECT_FALSE(Exists(r.cert));
        std::string out;
        if (withParams) {
            EXPECT_EQ(Openssl("pkeyparam -in " + ShellQuote(params) + " -text", &out), 0) << out;
            EXPECT_NE(out.find("ffdhe2048"), std::string::npos) << out;
        }
        // The initial settings carry no password: the key is written in the clear.
        EXPECT_NE(ReadTestFile(r.key).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
        EXPECT_EQ(FileMode(r.key), 0600);
    }
}

// A chosen cipher and password are honoured although DH has no traditional encrypted form.
TEST_F(PipelineTest, DhKeyIsEncryptedWhenTheSettingsAskForIt) {
    app.keyType = 3;
    app.FFDHEgroup = true;
    CopyBounded(app.pkcs8Password, "pw");
    for (bool pkcs8 : {false, true}) {
        SCOPED_TRACE(pkcs8);
        app.exportAsPkcs8 = pkcs8;
        RunArgs r = Paths(pkcs8 ? "dh_p8" : "dh_trad");
        std::string err;
        EXPECT_FALSE(Generate(r, err));
        EXPECT_EQ(app.statusLevel, kStatusSuccess) << err;
        EXPECT_NE(ReadTestFile(r.key).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
        std::string out;
        EXPECT_EQ(Openssl("pkey -in " + ShellQuote(r.key) + " -passin pass:pw -noout", &out), 0) << out;
        EXPECT_NE(Openssl("pkey -in " + ShellQuote(r.key) + " -passin pass: -noout", &out), 0) << out;
        EXPECT_EQ(FileMode(r.key), 0600);
    }
}

TEST_F(PipelineTest, KeyAgreementPrivatePartDeferredToPkcs8) {
    app.keyType = 4;
    app.exportAsPkcs8 = true;
    CopyBounded(app.pkcs8Password, "pw");
    RunArgs r = Paths("x_p8");
    std::string err;
    ASSERT_TRUE(Generate(r, err)) << err;
    EXPECT_EQ(app.statusText, "key written to " + r.key + " (private (PKCS#8))");
    EXPECT_NE(ReadTestFile(r.key).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    std::string out;
    EXPECT_EQ(Openssl("pkey -in " + ShellQuote(r.key) + " -passin pass:pw -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("pkey -pubin -in " + ShellQuote(r.pub) + " -noout", &out), 0) << out;
    EXPECT_FALSE(Exists(r.cert));
}

int64_t ParseGmt(const std::string& text) {
    std::tm tm{};
    if (strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm) == nullptr) return -1;
    return static_cast<int64_t>(timegm(&tm));
}

TEST_F(PipelineTest, ValidityIsTheGivenDaysAndAnImpossibleOneWritesNothing) {
    app.keyType = 1;
    RunArgs r = Paths("one_day");
    r.days = 1;
    std::string err;
    ASSERT_TRUE(Generate(r, err)) << err;
    std::string before = OpensslOut("x509 -in " + ShellQuote(r.cert) + " -noout -startdate");
    std::string after = OpensslOut("x509 -in " + ShellQuote(r.cert) + " -noout -enddate");
    ASSERT_EQ(before.rfind("notBefore=", 0), 0u) << before;
    ASSERT_EQ(after.rfind("notAfter=", 0), 0u) << after;
    EXPECT_EQ(ParseGmt(after.substr(9)) - ParseGmt(before.substr(10)), 86400);

    RunArgs far = Paths("far");
    far.days = 3000000;  // past the year 9999
    EXPECT_FALSE(Generate(far, err));
    EXPECT_EQ(err, "Failed to set certificate validity");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(Exists(far.cert));
    EXPECT_FALSE(Exists(far.key));
}

TEST_F(PipelineTest, AuthorityKeyIdBeforeSubjectKeyIdWorksSelfSigned) {
    const std::string cnf = dir / "akid.cnf";
    WriteTestFile(cnf,
                  "[ akid_first ]\n"
                  "authorityKeyIdentifier = keyid:always\n"
                  "basicConstraints = CA:FALSE\n"
                  "subjectKeyIdentifier = hash\n");
    CopyBounded(app.cnfFilename, cnf);
    app.keyType = 1;
    RunArgs r = Paths("akid");
    r.section = "akid_first";
    std::string err;
    ASSERT_TRUE(Generate(r, err)) << err;
    std::string text = CertText(r.cert);
    EXPECT_NE(text.find("X509v3 Authority Key Identifier"), std::string::npos) << text;
    EXPECT_NE(text.find("X509v3 Subject Key Identifier"), std::string::npos) << text;

    RunArgs missing = Paths("missing_section");
    missing.section = "no_such_section";
    EXPECT_FALSE(Generate(missing, err));
    EXPECT_EQ(err, "Failed to apply extension section: no_such_section");
}

TEST_F(PipelineTest, ConfigurationThatDoesNotLoadNamesItsLine) {
    const std::string cnf = dir / "broken.cnf";
    WriteTestFile(cnf, "[ ok ]\nkey = value\n[ broken\nother = 1\n");
    CopyBounded(app.cnfFilename, cnf);
    app.keyType = 1;
    std::string err;
    EXPECT_FALSE(Generate(Paths("c"), err));
    EXPECT_EQ(err, "Failed to load config '" + cnf + "' at line 3");
    EXPECT_EQ(app.statusLevel, kStatusError);

    // useConfig switches to cfgFile.
    app.useConfig = true;
    CopyBounded(app.cfgFile, dir / "absent.cnf");
    EXPECT_FALSE(Generate(Paths("c"), err));
    EXPECT_EQ(err, "Failed to load config '" + dir / "absent.cnf" + "' at line 0");
}

TEST_F(PipelineTest, LostPrivateKeyEndsTheRun) {
    const std::string missing = dir / "missing";
    for (int type : {4, 6}) {
        SCOPED_TRACE(type);
        app.keyType = type;
        RunArgs r = Paths("lost" + std::to_string(type));
        r.key = missing + "/k.key";
        std::string err;
        EXPECT_FALSE(Generate(r, err));
        const char* what = type == 4 ? "X25519/X448" : "EdDSA";
        EXPECT_EQ(err, std::string("Failed to write ") + what + " private key to " + r.key + "\n");
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(Exists(r.cert));
    }
}

TEST_F(PipelineTest, BundleHoldsKeyAndPemCertificateEvenForDer) {
    app.keyType = 1;
    app.selectedFormat = 1;
    app.flattenToPem = true;
    RunArgs r = Paths("der");
    r.cert = dir / "der.cer";
    std::string err;
    ASSERT_TRUE(Generate(r, err)) << err;
    const std::string bundle = dir / "der_bundle.pem";
    std::string out;
    EXPECT_EQ(Openssl("x509 -inform DER -in " + ShellQuote(r.cert) + " -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("x509 -in " + ShellQuote(bundle) + " -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("pkey -in " + ShellQuote(bundle) + " -passin pass: -noout", &out), 0) << out;
    EXPECT_EQ(FileMode(bundle), 0600);

    // A bundle that cannot be written refuses the run before its first file.
    RunArgs blocked = Paths("blocked");
    fs::create_directory(dir / "blocked_bundle.pem");
    EXPECT_FALSE(Generate(blocked, err));
    EXPECT_EQ(err, "Failed to write PEM bundle: " + dir / "blocked_bundle.pem");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(Exists(blocked.key));
    EXPECT_FALSE(Exists(blocked.cert));
}

TEST(PemBundlePathTest, ExtensionOfTheFileNameOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"out/cert.crt", "out/cert_bundle.pem"}, {"cert", "cert_bundle.pem"},
        {"out.d/cert", "out.d/cert_bundle.pem"}, {"../cert", "../cert_bundle.pem"},
        {"a.b/c.d.cer", "a.b/c.d_bundle.pem"},
    };
    for (const auto& c : cases) EXPECT_EQ(PemBundlePathFor(c.first), c.second) << c.first;
}

TEST_F(PipelineTest, CollidingOutputsWriteNothing) {
    app.keyType = 0;
    struct Case {
        const char* name;
        std::string key, cert, pfx;
        bool bundle;
        std::string collides;
    };
    const std::string d = dir.path();
    const Case cases[] = {
        {"key as cert", d + "/same", d + "/same", d + "/x.p12", false, d + "/same"},
        {"key as pfx", d + "/k.key", d + "/c.crt", d + "/./k.key", false, d + "/./k.key"},
        {"key as bundle", d + "/c_bundle.pem", d + "/c.crt", d + "/x.p12", true, d + "/c_bundle.pem"},
        {"cert via ..", d + "/k.key", d + "/sub/../k.key", d + "/x.p12", false, d + "/sub/../k.key"},
    };
    app.pfxEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.flattenToPem = c.bundle;
        RunArgs r = Paths("unused");
        r.key = c.key;
        r.cert = c.cert;
        r.pfx = c.pfx;
        std::string err;
        EXPECT_FALSE(Generate(r, err));
        EXPECT_EQ(err, "Output files collide: " + c.collides);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_TRUE(fs::is_empty(d)) << "nothing is written";
    }
    // Key agreement types write no certificate, so a certificate path equal to the key is no collision.
    app.keyType = 4;
    app.flattenToPem = false;
    RunArgs x = Paths("x");
    x.cert = x.key;
    std::string err;
    EXPECT_TRUE(Generate(x, err)) << err;
}

// Links and hard links lead two outputs to one file; path text alone once let the certificate replace the key.
TEST_F(PipelineTest, OutputsLinkedToOneFileWriteNothing) {
    app.keyType = 1;
    const std::string d = dir.path();
    fs::create_symlink("new.pem", d + "/k.lnk");
    WriteTestFile(d + "/old.key", "old");
    fs::create_hard_link(d + "/old.key", d + "/hard.crt");
    struct Case {
        const char* name;
        std::string key, cert;
    };
    const Case cases[] = {
        {"key linked to the new certificate", d + "/k.lnk", d + "/new.pem"},
        {"certificate a hard link of the key", d + "/old.key", d + "/hard.crt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunArgs r = Paths("linked");
        r.key = c.key;
        r.cert = c.cert;
        std::string err;
        EXPECT_FALSE(Generate(r, err));
        EXPECT_EQ(err, "Output files collide: " + c.cert);
        EXPECT_FALSE(Exists(d + "/new.pem"));
        EXPECT_EQ(ReadTestFile(d + "/old.key"), "old");
    }
}

TEST_F(PipelineTest, CaTypesTakeTheCaBranchWithItsOwnSections) {
    NewCaForm();
    const std::string caKey = dir / "ca.key", caCert = dir / "ca.crt";
    std::string err;
    // The section argument is not the CA branch's: the CA certificate takes selectedSection.
    ASSERT_TRUE(GenerateKeysAndCertificates("", caKey, "", "", "", caCert, "", "/CN=Pipeline CA", 2048, 30, 30, "", "",
                                            "no_such_section", err))
        << err;
    EXPECT_NE(CertText(caCert).find("CA:TRUE"), std::string::npos);
    std::string out;
    EXPECT_EQ(Openssl("verify -CAfile " + ShellQuote(caCert) + " " + ShellQuote(caCert), &out), 0) << out;
    app.createEndEntity = true;
    app.usePKI = true;
    app.selectedSection = AppState().selectedSection;
}

// NFS without its lock manager refuses every lock (ENOLCK): a new CA's key and certificate are written as
// anywhere else (the run once ended "Failed to open key file").
TEST_F(PipelineTest, NewCaIsWrittenWhereTheFileSystemRefusesLocks) {
    NewCaForm();
    const std::string caKey = dir / "rootCA.key", caCert = dir / "rootCA.crt";
    std::string err;
    {
        const RefusedFileLocks refused(ENOLCK);
        EXPECT_TRUE(GenerateKeysAndCertificates("", caKey, "", "", "", caCert, "", "/CN=No Locks CA", 2048, 30, 30, "",
                                                "", "v3_ca_tls", err))
            << err;
    }
    std::string out;
    EXPECT_EQ(Openssl("verify -CAfile " + ShellQuote(caCert) + " " + ShellQuote(caCert), &out), 0) << out;
    EXPECT_EQ(Openssl("pkey -in " + ShellQuote(caKey) + " -passin pass: -noout", &out), 0) << out;
}

// The reference case; with CERTAVO_KEEP_OUT set its outputs are kept for a look with the openssl tool.
TEST_F(PipelineTest, SelfSignedEcWithPkcs12) {
    app.keyType = 1;
    app.pfxEnabled = true;
    RunArgs r = Paths("ss");
    std::string err;
    ASSERT_TRUE(Generate(r, err)) << err;
    std::string out;
    EXPECT_EQ(Openssl("pkcs12 -info -nodes -in " + ShellQuote(r.pfx) + " -passin pass:pw", &out), 0) << out;
    EXPECT_NE(CertText(r.cert).find("ASN1 OID: prime256v1"), std::string::npos);
    if (const char* keep = std::getenv("CERTAVO_KEEP_OUT")) {
        fs::create_directories(keep);
        for (const char* ext : {"crt", "key", "p12"})
            fs::copy_file(dir / (std::string("ss.") + ext), std::string(keep) + "/ss." + ext,
                          fs::copy_options::overwrite_existing);
    }
}

}  // namespace
