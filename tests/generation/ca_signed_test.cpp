// The CA branch of the pipeline: the three flows, the EdDSA CA key files, the finishing files, the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "ca/ca_directory.h"
#include "generation/csr_request.h"
#include "generation/external_signing.h"
#include "generation/generate.h"
#include "generation/oracle.h"
#include "generation/pem_bundle.h"
#include "generation/pipeline.h"
#include "generation/pkcs12_pairing.h"
#include "settings/kinds.h"
#include "support/bundle_oracle.h"
#include "support/ca_fixtures.h"
#include "support/cert_fixtures.h"
#include "support/child_process.h"
#include "support/oracle.h"
#include "util/write_targets.h"

namespace {

namespace fs = std::filesystem;

std::string Template(const std::string& file) { return std::string(CERTAVO_SOURCE_DIR) + "/extensions/" + file; }

std::string Q(const std::string& path) { return ShellQuote(path); }

// The first value line under an extension's heading in `openssl x509 -ext` output, without "keyid:".
std::string KeyIdLine(const std::string& cert, const std::string& ext) {
    std::istringstream lines(OpensslOut("x509 -in " + Q(cert) + " -noout -ext " + ext));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("keyid:", 0) == 0) line.erase(0, 6);
    return line;
}

// Every file under dir with its bytes, for "nothing changed" checks.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files[entry.path().string()] = entry.is_regular_file() ? ReadTestFile(entry.path().string()) : "<dir>";
    return files;
}

enum Flow { kNewCa, kNewCaEe, kExistingEe };
const char* const kFlowNames[] = {"new CA", "new CA + end entity", "existing CA + end entity"};

class CaSignedTest : public GenerationSettingsTest {
protected:
    void SetUp() override {
        GenerationSettingsTest::SetUp();
        app.isCaType = true;
        app.certType = kCertCaSignedTls;
        app.selectedCurveIndex = kCurveP256;
        app.rsaKeyBits = 2048;
        app.pkcs8EvpCipher = nullptr;  // clear key files unless a test asks for a cipher
        app.selectedSection = "v3_ca_tls";
        app.eeSection = "v3_tls";
        CopyBounded(app.cnfFilename, Template("v3_ca_tls.cnf"));
        app.cnfEditorText = ReadTestFile(app.cnfFilename);  // the runner loads it there first
    }
    // The flow's switches; an existing CA of the given fixture type is written to extca/ first.
    void UseFlow(Flow flow, const std::string& caKeyType = "EC") {
        app.useExistingCA = flow == kExistingEe;
        app.createEndEntity = flow != kNewCa;
        if (flow != kExistingEe) return;
        existingKey = ca_test::MakeKey(caKeyType);
        ca_test::CertParams params;
        params.subject = "/CN=Existing CA";
        params.isCa = true;
        existingCert = ca_test::MakeCert(params, existingKey.get(), nullptr, nullptr);
        ca_test::WriteCaFiles("extca", existingCert.get(), existingKey.get());
        caKey = "extca/private/cakey.pem";
        caCert = "extca/cacert.pem";
    }

    bool Generate(std::string& err, int certDays = 30, int caDays = 60) {
        err.clear();
        return GenerateKeysAndCertificates(eeKey, caKey, eePub, caPub, eeCert, caCert, "/O=Org/CN=leaf.example.com",
                                           "/O=Org/CN=Test Root", 2048, certDays, caDays, pfx, "pw", "unused", err);
    }

public:
    // Rows of the tables below point at these.
    TempDir dir;
    ScopedChdir cd{dir.path()};
    std::string eeKey = "ee.key", eePub = "ee.pub", eeCert = "cert.crt", pfx = "cert.pfx";
    std::string caKey = "rootCA.key", caPub = "rootCA.pub", caCert = "rootCA.crt";
    EvpPkeyPtr existingKey;
    X509Ptr existingCert;
};

TEST_F(CaSignedTest, ThreeFlowsForEachSigningKeyWithAndWithoutTheWorkspace) {
    struct Key {
        int type;
        const char* fixtureType;  // the existing CA's key
    };
    const Key keys[] = {{kKeyRsa, "RSA"}, {kKeyEc, "EC"}, {kKeyEd25519, "ED25519"}};
    for (Flow flow : {kNewCa, kNewCaEe, kExistingEe}) {
        for (const Key& key : keys) {
            for (bool pki : {true, false}) {
                SCOPED_TRACE(std::string(kFlowNames[flow]) + ", " + keyTypeProps[key.type].name +
                             (pki ? ", workspace ready" : ", workspace not ready"));
                TempDir runDir;
                ScopedChdir inRun(runDir.path());
                ASSERT_TRUE(InitCaDirectory("demoCA"));
                const auto demoBefore = Snapshot("demoCA");
                app.keyType = key.type;
                app.usePKI = true;
                app.pkiReady = pki;
                caKey = "rootCA.key";
                caCert = "rootCA.crt";
                UseFlow(flow, key.fixtureType);
                std::string err;
                ASSERT_TRUE(Generate(err)) << err;

                std::string out;
                EXPECT_EQ(Openssl("verify -CAfile " + Q(caCert) + " " + Q(caCert), &out), 0) << out;
                if (flow != kExistingEe) {
                    EXPECT_EQ(FileMode(caKey), 0600);
                    EXPECT_EQ(Openssl("pkey -in " + Q(caKey) + " -passin pass: -noout", &out), 0) << out;
                }
                if (flow != kNewCa) {
                    EXPECT_EQ(Openssl("verify -CAfile " + Q(caCert) + " " + Q(eeCert), &out), 0) << out;
                    EXPECT_EQ(KeyIdLine(eeCert, "authorityKeyIdentifier"), KeyIdLine(caCert, "subjectKeyIdentifier"));
                    EXPECT_NE(OpensslOut("x509 -in " + Q(eeCert) + " -noout -subject").find("CN = leaf.example.com"),
                              std::string::npos);
                    EXPECT_TRUE(Exists("cert.csr"));
                    EXPECT_EQ(Openssl("req -in cert.csr -verify -noout", &out), 0) << out;
                } else {
                    EXPECT_FALSE(Exists(eeCert));
                    EXPECT_FALSE(Exists(eeKey));
                }

                if (!pki) {
                    EXPECT_EQ(Snapshot("demoCA"), demoBefore);
                    continue;
                }
                if (flow != kExistingEe) {
                    EXPECT_EQ(FileMode("demoCA/private/cakey.pem"), 0600);
                    EXPECT_EQ(OpensslOut("x509 -in demoCA/cacert.pem -noout -fingerprint"),
                              OpensslOut("x509 -in " + Q(caCert) + " -noout -fingerprint"));
                }
                if (flow != kNewCa) {
                    const std::string serial = OpensslOut("x509 -in " + Q(eeCert) + " -noout -serial").substr(7);
                    const std::string cnf = ca_test::WriteOpenSslCaConfig("demoCA");
                    out = OpensslOut("ca -config " + Q(cnf) + " -status " + Chomp(serial));
                    EXPECT_NE(out.find("=Valid"), std::string::npos) << out;
                } else {
                    EXPECT_EQ(ReadTestFile("demoCA/index.txt"), "");
                }
            }
        }
    }
}

// OpenSSL 3.0 signs DSA with SHA-384/SHA-512/SHA3 and ECDSA with SHA3 but cannot verify either: whichever key
// signs (the form's new keys or an existing CA's key), such a run is refused before any file is written.
TEST_F(CaSignedTest, DigestsThatCannotBeVerifiedAreRefusedBeforeAnyFile) {
    const std::string dsa512 =
        "OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a DSA key.";
    struct Case {
        Flow flow;
        int keyType;
        const char* caKeyType;  // the existing CA's key
        int hash;
        std::string refusal;  // "": runs, and openssl verifies what it wrote
    };
    const Case cases[] = {
        {kNewCa, kKeyDsa, "", kHashSha512, dsa512},
        {kNewCaEe, kKeyDsa, "", kHashSha512, dsa512},
        {kExistingEe, kKeyDsa, "EC", kHashSha512, dsa512},
        {kExistingEe, kKeyEc, "DSA", kHashSha512, dsa512},
        {kNewCaEe, kKeyEc, "", kHashSha3_256,
         "OpenSSL 3.0 cannot verify ECDSA signatures made with SHA3-256: choose SHA-256, SHA-384, SHA-512 or SHA-1 "
         "for an EC key."},
        {kNewCaEe, kKeyDsa, "", kHashSha256, ""},
        {kExistingEe, kKeyEc, "DSA", kHashSha256, ""},
        {kExistingEe, kKeyDsa, "EC", kHashSha256, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kFlowNames[c.flow]) + ", " + keyTypeProps[c.keyType].name + " key, CA key " +
                     c.caKeyType + ", hash " + std::to_string(c.hash));
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        caKey = "rootCA.key";
        caCert = "rootCA.crt";
        app.keyType = c.keyType;
        app.selectedHashAlgo = c.hash;
        UseFlow(c.flow, c.caKeyType);
        const auto before = Snapshot(".");
        std::string err;
        const bool ran = Generate(err);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(ran);
            EXPECT_EQ(err, c.refusal);
            EXPECT_EQ(app.statusText, c.refusal);
            EXPECT_EQ(Snapshot("."), before);
            continue;
        }
        ASSERT_TRUE(ran) << err;
        std::string out;
        EXPECT_EQ(Openssl("verify -CAfile " + Q(caCert) + " " + Q(eeCert), &out), 0) << out;
    }
}

// The form's CA key file may be the workspace key itself (the defaults with the workspace ready): the key the
// form encrypted must not be replaced by a clear copy under the empty CA password.
TEST_F(CaSignedTest, WorkspaceKeyNamedByTheFormStaysEncrypted) {
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    app.keyType = kKeyEc;
    app.usePKI = true;
    app.pkiReady = true;
    app.exportAsPkcs8 = true;
    app.pkcs8EvpCipher = EVP_aes_256_cbc();
    CopyBounded(app.pkcs8Password, "form-pw");
    caKey = "demoCA/private/cakey.pem";
    caCert = "demoCA/cacert.pem";
    UseFlow(kNewCa);
    std::string err;
    ASSERT_TRUE(Generate(err)) << err;
    std::string out;
    EXPECT_NE(Openssl("pkey -in demoCA/private/cakey.pem -passin pass: -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("pkey -in demoCA/private/cakey.pem -passin pass:form-pw -noout", &out), 0) << out;
    EXPECT_EQ(FileMode("demoCA/private/cakey.pem"), 0600);
    EXPECT_EQ(Openssl("x509 -in demoCA/cacert.pem -noout", &out), 0) << out;

    // A separate CA key file keeps the workspace copy under the CA password, as before.
    caKey = "rootCA.key";
    caCert = "rootCA.crt";
    CopyBounded(app.caPassword, "ca-pw");
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_EQ(Openssl("pkey -in demoCA/private/cakey.pem -passin pass:ca-pw -noout", &out), 0) << out;
    EXPECT_EQ(OpensslOut("x509 -in demoCA/cacert.pem -noout -fingerprint"),
              OpensslOut("x509 -in rootCA.crt -noout -fingerprint"));
}

TEST_F(CaSignedTest, RefusalsBeforeAnyKeyOrFile) {
    struct Case {
        const char* name;
        int keyType;
        Flow flow;
        std::function<void(CaSignedTest&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"DH", kKeyDh, kNewCaEe, nullptr, "DH cannot be used to create a CSR/certificate (no signing capability)."},
        {"X25519", kKeyX25519, kNewCaEe, nullptr,
         "X25519 cannot be used to create a CSR/certificate (key agreement only)."},
        {"X448", kKeyX448, kNewCa, nullptr, "X448 cannot be used to create a CSR/certificate (key agreement only)."},
        {"unknown type", 9, kNewCa, nullptr, "Unsupported key type"},
        {"DER CA certificate", kKeyEc, kExistingEe,
         [](CaSignedTest& t) {
             RunCommand("openssl x509 -in extca/cacert.pem -outform DER -out extca/ca.der");
             t.caCert = "extca/ca.der";
         },
         "Failed to read issuer CA certificate: extca/ca.der"},
        {"mismatched pair", kKeyEc, kExistingEe,
         [](CaSignedTest& t) {
             EvpPkeyPtr other = ca_test::MakeKey("EC");
             ca_test::WriteCaFiles("otherca", t.existingCert.get(), other.get());
             t.caKey = "otherca/private/cakey.pem";
         },
         "CA certificate and CA private key do not match."},
        {"missing CA key", kKeyEc, kExistingEe, [](CaSignedTest& t) { t.caKey = "absent.key"; },
         "Failed to open CA key: absent.key"},
        // Refused before anything is derived; a 2^31-1 count ran for many minutes.
        {"CA key asking for unbounded key derivation", kKeyEc, kExistingEe,
         [](CaSignedTest& t) {
             WriteTestFile("costly.key", certfix::CostlyKeyPem(certfix::Kdf::kPbkdf2, 2147483647, "pw"));
             t.caKey = "costly.key";
         },
         "Key not decrypted: costly.key asks for too much key-derivation work (PBKDF2 iteration count 2147483647 is "
         "above the limit of 5000000)."},
        {"end-entity key over the CA key", kKeyEc, kExistingEe,
         [](CaSignedTest& t) { t.eeKey = "extca/private/cakey.pem"; }, "Output files collide: extca/private/cakey.pem"},
        {"new CA: key file twice", kKeyRsa, kNewCaEe, [](CaSignedTest& t) { t.eeKey = "./rootCA.key"; },
         "Output files collide: ./rootCA.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        eeKey = "ee.key";
        caKey = "rootCA.key";
        caCert = "rootCA.crt";
        app.keyType = c.keyType;
        UseFlow(c.flow);
        if (c.arrange) c.arrange(*this);
        const auto before = Snapshot(".");
        std::string err;
        EXPECT_FALSE(Generate(err));
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(app.statusText, c.message);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(Snapshot("."), before) << "nothing written";
    }
}

// Outputs that lead to one file through links or hard links, or to a file the run reads: the check once
// compared path text only, so the end-entity key could replace the CA key and the run reported success.
TEST_F(CaSignedTest, OutputsThatLeadToOneFileAreRefusedBeforeAnyWrite) {
    struct Case {
        const char* name;
        Flow flow;
        std::function<void(CaSignedTest&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"end-entity key a hard link of the CA key", kExistingEe,
         [](CaSignedTest& t) {
             fs::create_hard_link(t.caKey, "hard.key");
             t.eeKey = "hard.key";
         },
         "Output files collide: hard.key"},
        {"certificate linked to the CA certificate", kExistingEe,
         [](CaSignedTest& t) { fs::create_symlink(t.caCert, t.eeCert); }, "Output files collide: cert.crt"},
        {"request through a chain of links to the CA certificate", kExistingEe,
         [](CaSignedTest&) {
             fs::create_symlink("extca/cacert.pem", "hop.lnk");
             fs::create_symlink("hop.lnk", "cert.csr");
         },
         "Output files collide: cert.csr"},
        {"key and certificate linked to one new file", kNewCaEe,
         [](CaSignedTest& t) {
             fs::create_directory("sub");
             fs::create_symlink("same.pem", "k.lnk");
             fs::create_symlink("../same.pem", "sub/c.lnk");
             t.eeKey = "k.lnk";
             t.eeCert = "sub/c.lnk";
         },
         "Output files collide: sub/c.lnk"},
        {"CA certificate a hard link of the file the CA key link names", kNewCa,
         [](CaSignedTest& t) {
             WriteTestFile("old.pem", "old");
             fs::create_hard_link("old.pem", t.caCert);
             fs::create_symlink("old.pem", "ca.lnk");
             t.caKey = "ca.lnk";
         },
         "Output files collide: rootCA.crt"},
        {"certificate linked to the workspace copy of the new CA", kNewCaEe,
         [](CaSignedTest& t) {
             ASSERT_TRUE(InitCaDirectory("demoCA"));
             app.usePKI = app.pkiReady = true;
             fs::create_symlink("demoCA/cacert.pem", t.eeCert);
         },
         "Output files collide: cert.crt"},
    };
    app.keyType = kKeyEc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        eeKey = "ee.key";
        eeCert = "cert.crt";
        caKey = "rootCA.key";
        caCert = "rootCA.crt";
        app.usePKI = app.pkiReady = false;
        UseFlow(c.flow);
        c.arrange(*this);
        const auto before = Snapshot(".");
        std::string err;
        EXPECT_FALSE(Generate(err));
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(Snapshot("."), before) << "nothing written";
    }
}

// A run that makes no CA once wrote its key or certificate over the workspace CA's when an output named them
// (directly or through a link) and reported success; the next CRL then found the CA's pair broken. Before the
// workspace CA is made, the same outputs are refused for naming its files: they once said "collide" with nothing.
TEST_F(CaSignedTest, RunsThatMakeNoCaRefuseOutputsLeadingToTheWorkspaceCa) {
    using Run = std::function<bool(CaSignedTest&, std::string&)>;
    const Run generate = [this](CaSignedTest&, std::string& err) { return Generate(err); };
    // With a section of the configuration, so that nothing but the check stops the run.
    const Run selfSigned = [](CaSignedTest& t, std::string& err) {
        app.isCaType = false;
        return GenerateKeysAndCertificates(t.eeKey, "", t.eePub, "", t.eeCert, "", "/CN=self.example", "", 2048, 30, 0,
                                           "", "", "v3_tls", err);
    };
    using Arrange = std::function<void(CaSignedTest&)>;
    const auto keyLinkedToWorkspaceKey = [](const char* link) -> Arrange {
        return [link](CaSignedTest& t) {
            fs::create_symlink("demoCA/private/cakey.pem", link);
            t.eeKey = link;
        };
    };
    struct Case {
        const char* name;
        Arrange arrange;
        Run run;
        std::string output;  // the output the refusal names
        bool caCert;         // it leads to the workspace CA's certificate, not its key
    };
    const Case cases[] = {
        {"self-signed, key file the workspace CA key", [](CaSignedTest& t) { t.eeKey = "demoCA/private/cakey.pem"; },
         selfSigned, "demoCA/private/cakey.pem", false},
        {"self-signed, key file a link to the workspace CA key", keyLinkedToWorkspaceKey("site.key"), selfSigned,
         "site.key", false},
        {"self-signed, certificate file the workspace CA certificate",
         [](CaSignedTest& t) { t.eeCert = "demoCA/cacert.pem"; }, selfSigned, "demoCA/cacert.pem", true},
        {"existing CA, private.key a link to the workspace CA key", keyLinkedToWorkspaceKey("private.key"), generate,
         "private.key", false},
        {"existing CA, certificate file the workspace CA certificate",
         [](CaSignedTest& t) { t.eeCert = "demoCA/cacert.pem"; }, generate, "demoCA/cacert.pem", true},
        {"external signing into the workspace CA certificate",
         [](CaSignedTest&) {
             ASSERT_EQ(RunCommand("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout x.key "
                                  "-subj /CN=ext.example -out x.csr 2>/dev/null"),
                       0);
         },
         [](CaSignedTest& t, std::string& err) {
             return SignExternalCsr("x.csr", t.caCert, t.caKey, "demoCA/cacert.pem", "v3_tls", app.cnfFilename, 30,
                                    err);
         },
         "demoCA/cacert.pem", true},
        {"request with a new key into the workspace CA key", nullptr,
         [](CaSignedTest&, std::string& err) {
             app.csrNewKey = true;
             return GenerateCsrFile("demoCA/private/cakey.pem", "r.csr", "/CN=req.example", err);
         },
         "demoCA/private/cakey.pem", false},
        {"PKCS#12 pairing into the workspace CA key", nullptr,
         [](CaSignedTest& t, std::string& err) {
             return BuildPfxFromKeyAndCert(t.caKey, t.caCert, "", "demoCA/private/cakey.pem", "pw", err);
         },
         "demoCA/private/cakey.pem", false},
    };
    app.keyType = kKeyEc;
    for (bool workspaceCa : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (workspaceCa ? "" : ", no workspace CA yet"));
            TempDir runDir;
            ScopedChdir inRun(runDir.path());
            ASSERT_TRUE(InitCaDirectory("demoCA"));
            if (workspaceCa) ca_test::WriteNewCa("demoCA", "/CN=Workspace CA");
            eeKey = "ee.key";
            eeCert = "cert.crt";
            app.isCaType = true;
            app.csrNewKey = false;
            UseFlow(kExistingEe);
            if (c.arrange) c.arrange(*this);
            const auto before = Snapshot(".");
            std::string err;
            EXPECT_FALSE(c.run(*this, err));
            const std::string reserved = c.caCert ? "Output file is reserved for the workspace CA certificate: "
                                                  : "Output file is reserved for the workspace CA key: ";
            EXPECT_EQ(err, (workspaceCa ? "Output files collide: " : reserved) + c.output);
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_EQ(Snapshot("."), before) << "the workspace CA as it was, nothing written";
        }
    }
    app.isCaType = true;
    app.csrNewKey = false;

    // A new CA made outside the workspace may not put its end entity's key there either.
    {
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        ASSERT_TRUE(InitCaDirectory("demoCA"));
        ca_test::WriteNewCa("demoCA", "/CN=Workspace CA");
        app.usePKI = app.pkiReady = false;
        UseFlow(kNewCaEe);
        eeKey = "demoCA/private/cakey.pem";
        const auto before = Snapshot(".");
        std::string err;
        EXPECT_FALSE(Generate(err));
        EXPECT_EQ(err, "Output files collide: demoCA/private/cakey.pem");
        EXPECT_EQ(Snapshot("."), before);
        eeKey = "ee.key";
    }

    // A new CA, with the form's overwrite warning, still replaces them, through a link as well.
    TempDir runDir;
    ScopedChdir inRun(runDir.path());
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    ca_test::WriteNewCa("demoCA", "/CN=Workspace CA");
    const std::string oldCert = ReadTestFile("demoCA/cacert.pem");
    fs::create_symlink("demoCA/private/cakey.pem", "site.key");
    caKey = "site.key";
    caCert = "demoCA/cacert.pem";
    app.usePKI = app.pkiReady = true;
    UseFlow(kNewCa);
    std::string err;
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_NE(ReadTestFile("demoCA/cacert.pem"), oldCert);
    EXPECT_EQ(OpensslOut("x509 -in demoCA/cacert.pem -noout -pubkey"),
              OpensslOut("pkey -in demoCA/private/cakey.pem -passin pass: -pubout"));
    EXPECT_TRUE(fs::is_symlink("site.key"));
}

// A serial the certificate refuses was refused only where the certificate took it: after the internal request
// (and, for a new CA, the CA files) had been replaced, or after an EdDSA CA's key pair had been written.
TEST_F(CaSignedTest, UnparsableSerialIsRefusedBeforeAnyFile) {
    struct Case {
        const char* name;
        Flow flow;
        int keyType;
        char (AppState::*serialField)[256];
    };
    const Case cases[] = {
        {"existing CA, end-entity serial", kExistingEe, kKeyEc, &AppState::certSerialNumber},
        {"new CA + end entity, end-entity serial", kNewCaEe, kKeyEc, &AppState::certSerialNumber},
        {"new EdDSA CA, CA serial", kNewCa, kKeyEd25519, &AppState::CaCertSerialNumber},
    };
    for (const Case& c : cases) {
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        caKey = "rootCA.key";
        caCert = "rootCA.crt";
        app.keyType = c.keyType;
        UseFlow(c.flow);
        std::string err;
        CopyBounded(app.*c.serialField, "");
        ASSERT_TRUE(Generate(err)) << c.name << ": " << err;
        if (c.flow != kNewCa) {
            ASSERT_TRUE(Exists("cert.csr"));
        }
        for (const char* serial : {"0", "-1", "0x", "1e3", "08", "18446744073709551616"}) {
            SCOPED_TRACE(std::string(c.name) + ", serial \"" + serial + "\"");
            CopyBounded(app.*c.serialField, serial);
            const auto before = Snapshot(".");
            EXPECT_FALSE(Generate(err));
            EXPECT_EQ(err, std::string("Invalid serial number: ") + serial);
            EXPECT_EQ(app.statusText, err);
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_EQ(Snapshot("."), before) << "request, keys and certificates as they were";
        }
        CopyBounded(app.*c.serialField, "");
    }
}

// As an ordinary user, a read-only file among a run's outputs was refused only at its turn, after earlier files
// of the run had been replaced (a new CA key without its certificate, an end-entity key without its
// certificate, a request key without its request).
TEST_F(CaSignedTest, ReadOnlyOutputRefusesTheRunBeforeItsFirstWrite) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    enum Run { kNewCaRun, kExistingEeRun, kRequestRun };
    struct Case {
        const char* name;
        Run run;
        const char* readOnly;
        std::string message;
    };
    const Case cases[] = {
        {"new CA, certificate read-only", kNewCaRun, "rootCA.crt", "Failed to open cert file: rootCA.crt"},
        {"existing CA, certificate read-only", kExistingEeRun, "cert.crt", "Failed to open cert file: cert.crt"},
        {"request, request file read-only", kRequestRun, "csr.csr", "Failed to open CSR output file: csr.csr"},
    };
    app.keyType = kKeyEc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        WriteTestFile("t.cnf", ReadTestFile(app.cnfFilename));
        const std::string cnf = app.cnfFilename;
        CopyBounded(app.cnfFilename, "t.cnf");
        eeKey = "ee.key";
        caKey = "rootCA.key";
        caCert = "rootCA.crt";
        app.csrNewKey = true;
        UseFlow(c.run == kExistingEeRun ? kExistingEe : kNewCa);
        auto run = [&](std::string& err) {
            err.clear();
            return c.run == kRequestRun ? GenerateCsrFile(eeKey, "csr.csr", "/CN=req.example", err) : Generate(err);
        };
        std::string err;
        ASSERT_TRUE(run(err)) << err;
        ASSERT_EQ(::chmod(c.readOnly, 0444), 0);
        for (const auto& entry : fs::recursive_directory_iterator("."))
            ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chown(".", user.uid, user.gid), 0);
        const auto before = Snapshot(".");
        const std::string failures = RunAsOrdinaryUser(user, [&] {
            std::string why;
            if (run(why)) return std::string("the run succeeded");
            if (why != c.message) return "refused with: " + why;
            return std::string();
        });
        EXPECT_EQ(failures, "");
        EXPECT_EQ(Snapshot("."), before) << "every file as it was";
        CopyBounded(app.cnfFilename, cnf);
    }
    app.csrNewKey = false;
}

// In a sticky folder (/tmp) only a file's owner or the folder's may replace it. Another user's writable
// certificate there once failed the run at its turn, after the CA files and the end-entity key were replaced.
TEST_F(CaSignedTest, StickyFolderRefusesTheRunBeforeItsFirstWrite) {
    const OrdinaryUser user = FindOrdinaryUser();
    if (!user.available) GTEST_SKIP() << user.why;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave files another user owns";
    app.keyType = kKeyEc;
    TempDir runDir;
    ScopedChdir inRun(runDir.path());
    WriteTestFile("t.cnf", ReadTestFile(app.cnfFilename));
    const std::string cnf = app.cnfFilename;
    CopyBounded(app.cnfFilename, "t.cnf");
    UseFlow(kNewCaEe);
    std::string err;
    ASSERT_TRUE(Generate(err)) << err;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(eeCert.c_str(), user.uid + 1, user.gid), 0);
    ASSERT_EQ(::chmod(eeCert.c_str(), 0666), 0);
    ASSERT_EQ(::chown(".", 0, 0), 0);
    ASSERT_EQ(::chmod(".", 01777), 0);
    const auto before = Snapshot(".");
    const std::string failures = RunAsOrdinaryUser(user, [&] {
        std::string why;
        if (Generate(why)) return std::string("the run succeeded");
        if (why != "Failed to open cert file: cert.crt") return "refused with: " + why;
        return std::string();
    });
    EXPECT_EQ(failures, "");
    EXPECT_EQ(Snapshot("."), before) << "every file as it was";
    CopyBounded(app.cnfFilename, cnf);
}

// A run's check and its writes are apart in time: links put on the outputs' paths in between once carried the
// end entity's key and certificate into the existing CA's files, with a green status.
TEST_F(CaSignedTest, LinksSwappedInAfterTheCheckNeverReachTheCaFiles) {
    app.keyType = kKeyEc;
    UseFlow(kExistingEe);
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    app.usePKI = app.pkiReady = true;
    const auto caBefore = Snapshot("extca");
    SetAfterWriteCheckHookForTesting([&] {
        fs::create_symlink("extca/private/cakey.pem", eeKey);
        fs::create_symlink("extca/cacert.pem", eeCert);
        fs::create_symlink("extca/cacert.pem", "cert.csr");
        fs::rename("demoCA/newcerts", "demoCA/newcerts.checked");
        fs::create_directory_symlink("../extca", "demoCA/newcerts");
        fs::remove("demoCA/index.txt");
        fs::create_symlink("../extca/private/cakey.pem", "demoCA/index.txt");
    });
    std::string err;
    const bool ok = Generate(err);
    SetAfterWriteCheckHookForTesting(nullptr);
    // The registration is refused (the link is not followed); as any registration failure, that lets the run
    // finish.
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ(Snapshot("extca"), caBefore) << "the CA's files as they were";
    for (const std::string& written : {eeKey, eeCert}) EXPECT_FALSE(fs::is_symlink(written)) << written;
    EXPECT_EQ(OpensslOut("pkey -in " + Q(eeKey) + " -pubout"), OpensslOut("x509 -in " + Q(eeCert) + " -noout -pubkey"));
    EXPECT_TRUE(fs::is_empty("demoCA/newcerts.checked")) << "the refused registration copied nothing";
}

// The register line is appended under the CA lock, taken after the run's check: a hard link of the CA key put at
// index.txt in between once received it (the key damaged, the certificate unregistered, the run green). A
// database that another process replaced by rename meanwhile (a revocation, openssl ca) has one name and is
// still the database; the copy goes to the newcerts/ folder that was checked.
TEST_F(CaSignedTest, RegistrationAppendsOnlyToTheDatabaseTheCheckSawOrOneThatReplacedIt) {
    app.keyType = kKeyEc;
    const std::string other = "R\t300101000000Z\t260101000000Z\t0A\tunknown\t/CN=other\n";
    struct Case {
        const char* name;
        std::function<void()> change;  // between the check and the registration
        bool registered;
    };
    const Case cases[] = {
        {"hard link of the CA key",
         [] {
             fs::remove("demoCA/index.txt");
             fs::create_hard_link("extca/private/cakey.pem", "demoCA/index.txt");
         },
         false},
        // The key renamed there by someone who may rename in both folders has one name, as a replacement has;
        // the link left at its own name lets the run read it.
        {"CA key moved to the database's name, a link to it at its own",
         [] {
             fs::rename("extca/private/cakey.pem", "demoCA/index.txt");
             fs::create_symlink(fs::absolute("demoCA/index.txt"), "extca/private/cakey.pem");
         },
         false},
        {"database replaced by rename, newcerts/ moved and a link to the CA folder in its place",
         [&] {
             WriteTestFile("demoCA/index.txt.new", other);
             fs::rename("demoCA/index.txt.new", "demoCA/index.txt");
             fs::rename("demoCA/newcerts", "demoCA/newcerts.checked");
             fs::create_directory_symlink("../extca", "demoCA/newcerts");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        caKey = "rootCA.key";
        caCert = "rootCA.crt";
        UseFlow(kExistingEe);
        ASSERT_TRUE(InitCaDirectory("demoCA"));
        app.usePKI = app.pkiReady = true;
        const auto caBefore = Snapshot("extca");
        SetAfterWriteCheckHookForTesting(c.change);
        std::string err;
        testing::internal::CaptureStderr();
        const bool ok = Generate(err);
        const std::string console = testing::internal::GetCapturedStderr();
        SetAfterWriteCheckHookForTesting(nullptr);
        EXPECT_TRUE(ok) << err;
        EXPECT_EQ(Snapshot("extca"), caBefore) << "the CA's files as they were";
        const std::string serial = Chomp(OpensslOut("x509 -in " + Q(eeCert) + " -noout -serial").substr(7));
        if (!c.registered) {
            EXPECT_NE(console.find("[demoCA] Failed to open index.txt for append: demoCA/index.txt\n"),
                      std::string::npos)
                << console;
            EXPECT_TRUE(fs::is_empty("demoCA/newcerts"));
            continue;
        }
        const std::string database = ReadTestFile("demoCA/index.txt");
        EXPECT_EQ(database.rfind(other, 0), 0u) << database;
        EXPECT_NE(database.find("\t" + serial + "\tunknown\t"), std::string::npos) << database;
        EXPECT_EQ(ReadTestFile("demoCA/newcerts.checked/" + serial + ".pem"), ReadTestFile(eeCert));
    }
}

TEST_F(CaSignedTest, ExistingCaKeyAndCertificateMayShareOneFile) {
    app.keyType = kKeyEc;
    UseFlow(kExistingEe);
    WriteTestFile("combined.pem", ReadTestFile(caKey) + ReadTestFile(caCert));
    caKey = caCert = "combined.pem";
    std::string err, out;
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_EQ(Openssl("verify -CAfile combined.pem cert.crt", &out), 0) << out;
}

TEST_F(CaSignedTest, NameConstraintsRefusalWritesNothing) {
    app.keyType = kKeyEc;
    UseFlow(kExistingEe);
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout nc.key "
                         "-out nc.crt -subj /CN=NC -days 30 -addext basicConstraints=critical,CA:TRUE "
                         "-addext keyUsage=critical,keyCertSign -addext nameConstraints=permitted\\;DNS:allowed.test "
                         "2>/dev/null"),
              0);
    WriteTestFile("nc.cnf",
                  "[ v3_ca_tls ]\nbasicConstraints = critical,CA:TRUE\n[ v3_tls ]\n"
                  "basicConstraints = CA:FALSE\nsubjectAltName = DNS:leaf.other.test\n");
    CopyBounded(app.cnfFilename, "nc.cnf");
    app.cnfEditorText = ReadTestFile("nc.cnf");
    caKey = "nc.key";
    caCert = "nc.crt";
    const auto before = Snapshot(".");
    std::string err;
    EXPECT_FALSE(Generate(err));
    EXPECT_EQ(err.rfind("REFUSED by the CA's Name Constraints (", 0), 0u) << err;
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_EQ(Snapshot("."), before) << "no request, key or certificate";
}

TEST_F(CaSignedTest, EdDsaCaKeyIsWrittenOnceInTheFormItEndsIn) {
    app.keyType = kKeyEd25519;
    app.saveModernAsBin = true;
    UseFlow(kNewCa);
    std::string err, out;

    // No CA password, no PKCS#8: the clear pair of the key-pair writer, and no "CA key written to".
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_EQ(app.statusText, "Ed25519 key pair written to rootCA.key (private) and rootCA.pub (public)");
    EXPECT_NE(ReadTestFile(caKey).find("BEGIN PRIVATE KEY"), std::string::npos);
    EXPECT_TRUE(Exists(caKey + ".bin"));
    EXPECT_EQ(FileMode(caKey), 0600);

    // A CA password: encrypted under it, and the raw private copy of the earlier run is gone.
    CopyBounded(app.caPassword, "capw");
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_EQ(app.statusText, "CA key written to rootCA.key (PKCS#8, encrypted)");
    EXPECT_FALSE(Exists(caKey + ".bin"));
    EXPECT_NE(ReadTestFile(caKey).find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(Openssl("pkey -in rootCA.key -passin pass:capw -noout", &out), 0) << out;
    EXPECT_NE(Openssl("pkey -in rootCA.key -passin pass: -noout", &out), 0) << out;
    EXPECT_EQ(Openssl("verify -CAfile rootCA.crt rootCA.crt", &out), 0) << out;

    // PKCS#8 with a cipher and no CA password: encrypted with the form's password, never a raw private copy.
    CopyBounded(app.caPassword, "");
    app.exportAsPkcs8 = true;
    app.pkcs8EvpCipher = EVP_aes_256_cbc();
    CopyBounded(app.pkcs8Password, "p8pw");
    WriteTestFile(caKey + ".bin", "stale");
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_EQ(app.statusText, "CA key written to rootCA.key (PKCS#8)");
    EXPECT_FALSE(Exists(caKey + ".bin"));
    EXPECT_NE(ReadTestFile(caKey).find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(Openssl("pkey -in rootCA.key -passin pass:p8pw -noout", &out), 0) << out;
    EXPECT_EQ(FileMode(caKey), 0600);
}

TEST_F(CaSignedTest, LostPrivateKeyEndsTheRunWithoutACertificate) {
    app.keyType = kKeyEd25519;
    struct Case {
        const char* name;
        Flow flow;
        const char* password;
        std::string CaSignedTest::*path;
        const char* message;  // null: the encrypted-key writer's own reason
    };
    const Case cases[] = {
        {"CA key, clear", kNewCa, "", &CaSignedTest::caKey, "Failed to write EdDSA private key to blocker/k.key\n"},
        {"end-entity key", kNewCaEe, "", &CaSignedTest::eeKey, "Failed to write EdDSA private key to blocker/k.key\n"},
        {"CA key, encrypted", kNewCa, "capw", &CaSignedTest::caKey, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        WriteTestFile("blocker", "a file where a folder should be");
        eeKey = "ee.key";
        caKey = "rootCA.key";
        this->*c.path = "blocker/k.key";
        CopyBounded(app.caPassword, c.password);
        UseFlow(c.flow);
        std::string err;
        EXPECT_FALSE(Generate(err));
        if (c.message) {
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        }
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(Exists(caCert));
        EXPECT_FALSE(Exists(eeCert));
    }
}

TEST_F(CaSignedTest, Pkcs12CarriesTheIssuedPairAndItsIssuer) {
    app.keyType = kKeyEc;
    app.pfxEnabled = true;
    UseFlow(kNewCaEe);
    std::string err, out;
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_EQ(Openssl("pkcs12 -in cert.pfx -passin pass:pw -nokeys", &out), 0) << out;
    std::size_t certs = 0;
    for (std::size_t at = out.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = out.find("BEGIN CERTIFICATE", at + 1))
        ++certs;
    EXPECT_EQ(certs, 2u) << out;
    EXPECT_NE(out.find("friendlyName: Issued Certificate"), std::string::npos) << out;
    EXPECT_EQ(FileMode(pfx), 0600);

    // A new CA alone bundles its own pair.
    UseFlow(kNewCa);
    ASSERT_TRUE(Generate(err)) << err;
    EXPECT_EQ(Openssl("pkcs12 -in cert.pfx -passin pass:pw -nokeys", &out), 0) << out;
    EXPECT_NE(out.find("friendlyName: CA Certificate"), std::string::npos) << out;

    // An existing CA that issues nothing has nothing to bundle.
    UseFlow(kExistingEe);
    app.createEndEntity = false;
    EXPECT_FALSE(Generate(err));
    EXPECT_EQ(err, "PFX creation failed");
    EXPECT_EQ(app.statusLevel, kStatusError);
    // Without PKCS#12 the same run succeeds and issues nothing.
    app.pfxEnabled = false;
    fs::remove(eeCert);
    EXPECT_TRUE(Generate(err)) << err;
    EXPECT_FALSE(Exists(eeCert));
}

// Where an end entity is issued, the PKCS#12 file and the PEM bundle hold its key and certificate, the PKCS#12
// with the CA certificate as chain; only a new CA alone bundles its own pair. The PEM bundle once held the CA
// key and certificate whatever was issued.
TEST_F(CaSignedTest, BundlesHoldTheIssuedPairAndOnlyACaAloneBundlesItsOwn) {
    app.keyType = kKeyEc;
    app.pfxEnabled = true;
    app.flattenToPem = true;
    for (Flow flow : {kNewCaEe, kExistingEe, kNewCa}) {
        SCOPED_TRACE(kFlowNames[flow]);
        TempDir runDir;
        ScopedChdir inRun(runDir.path());
        caKey = "rootCA.key";
        caCert = "rootCA.crt";
        UseFlow(flow);
        std::string err;
        ASSERT_TRUE(Generate(err)) << err;
        const bool issued = flow != kNewCa;
        const std::string pairCert = issued ? eeCert : caCert;
        const BundledPair expected = CertificatePairByOpenssl(pairCert);
        const BundledPair ca = CertificatePairByOpenssl(caCert);

        const std::string bundle = PemBundlePathFor(pairCert);
        EXPECT_EQ(FileMode(bundle), 0600);
        const BundledPair pem = PemBundlePairByOpenssl(bundle);
        EXPECT_EQ(pem.keyPub, expected.keyPub);
        EXPECT_EQ(pem.certFingerprint, expected.certFingerprint);
        if (issued) {
            EXPECT_NE(pem.keyPub, ca.keyPub);
            EXPECT_FALSE(Exists(PemBundlePathFor(caCert)));
        }

        const BundledPair p12 = Pkcs12PairByOpenssl(pfx, "pw", runDir.path());
        EXPECT_EQ(p12.keyPub, expected.keyPub);
        EXPECT_EQ(p12.certFingerprint, expected.certFingerprint);
        EXPECT_EQ(p12.chainFingerprint, issued ? ca.certFingerprint : "");
    }
}

TEST_F(CaSignedTest, ImpossibleValidityWritesNoCertificate) {
    app.keyType = kKeyEc;
    std::string err;
    UseFlow(kNewCa);
    EXPECT_FALSE(Generate(err, 30, 3000000));
    EXPECT_EQ(err, "Failed to set certificate validity");
    EXPECT_FALSE(Exists(caCert));

    UseFlow(kExistingEe);
    EXPECT_FALSE(Generate(err, 3000000, 60));
    EXPECT_EQ(err, "Failed to set certificate validity");
    EXPECT_FALSE(Exists(eeCert));
}

TEST_F(CaSignedTest, RequestRemovalAndAnUnusableWorkspace) {
    app.keyType = kKeyEc;
    app.deleteCsrAfterSigning = true;
    // Only the run's own internal request goes: a request of the request flow, waiting for an external CA,
    // stays, and so does one a CA alone did not write.
    WriteTestFile("csr.csr", "waiting for an external CA");
    WriteTestFile("cert.csr", "left by an earlier run");
    std::string err;
    for (Flow flow : {kNewCa, kNewCaEe, kExistingEe}) {
        SCOPED_TRACE(kFlowNames[flow]);
        UseFlow(flow);
        ASSERT_TRUE(Generate(err)) << err;
        EXPECT_EQ(ReadTestFile("csr.csr"), "waiting for an external CA");
        EXPECT_EQ(Exists("cert.csr"), flow == kNewCa);
    }

    // A workspace that says ready but has no directory: the certificate could not be registered, so nothing is
    // issued.
    app.deleteCsrAfterSigning = false;
    app.usePKI = true;
    app.pkiReady = true;
    WriteTestFile("demoCA", "a file where the directory should be");
    UseFlow(kExistingEe);
    const auto before = Snapshot(".");
    EXPECT_FALSE(Generate(err));
    EXPECT_EQ(err, "[demoCA] Failed to open newcerts file for writing: demoCA/newcerts");
    EXPECT_EQ(Snapshot("."), before) << "no key, request or certificate";
}

// The lock is taken before the run's first file: when it cannot be, nothing is written and nothing registered.
TEST_F(CaSignedTest, UnusableCaLockRefusesTheRunBeforeAnyFile) {
    app.keyType = kKeyEc;
    app.usePKI = true;
    app.pkiReady = true;
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    ASSERT_EQ(::symlink("elsewhere", "demoCA/.lock"), 0);
    UseFlow(kExistingEe);
    const auto before = Snapshot(".");
    std::string err;
    EXPECT_FALSE(Generate(err));
    EXPECT_NE(err.find("demoCA/.lock"), std::string::npos) << err;
    EXPECT_EQ(Snapshot("."), before);
}

}  // namespace
