#include "generation/command_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "generation/csr_request.h"
#include "generation/runner.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/app_reset.h"
#include "support/cert_fixtures.h"
#include "support/temp_dir.h"
#include "util/text_copy.h"

namespace {

const char* const kSubject = "/C=US/CN=www.example.com";
const char* const kCaSubject = "/C=US/CN=ca.example.com";

class CommandBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        app.selectedSection = "v3_req";
    }
    // Sets certType and the flags the window derives from it.
    static void SetCertType(int type) {
        app.certType = type;
        RecomputeCertTypeFlags(app);
    }
    TempDir dir;
    ScopedChdir cd{dir.path()};
};

// The chain is composed without writing the preview, the certificate name or the status, whatever the outcome.
void ExpectComposeTouchesNothing(const std::string& text, const std::string& refusal, const char* subject,
                                 const char* caSubject) {
    char preview[sizeof app.opensslCommand];
    CopyBounded(preview, app.opensslCommand);
    const std::string certName = app.certFilename;
    app.statusText = "untouched";
    app.statusLevel = kStatusInfo;
    std::string err = "stale";
    EXPECT_EQ(ComposeOpensslCommand(app.certType, subject, caSubject, err), text);
    EXPECT_EQ(err, refusal);
    EXPECT_STREQ(app.opensslCommand, preview);
    EXPECT_EQ(app.certFilename, certName);
    EXPECT_EQ(app.statusText, "untouched");
    EXPECT_EQ(app.statusLevel, kStatusInfo);
}

const std::string kSelfSignedTail =
    " && openssl req -x509 -new -key \"private.key\" -out \"cert.crt\" -days 3650 -nodes -subj "
    "\"/C=US/CN=www.example.com\" -config \"extensions/v3_tls.cnf\" -extensions v3_req -SHA-512";

TEST_F(CommandBuilderTest, KeyGenTemplates) {
    struct Case {
        int keyType;
        bool pkcs8;
        std::string text;
    };
    const Case cases[] = {
        {0, true, "openssl genpkey -algorithm RSA -out \"k.pem\" -pkeyopt rsa_keygen_bits:4096"},
        {0, false, "openssl genrsa -out \"k.pem\" 4096"},
        {1, false, "openssl ecparam -name secp521r1 -genkey -noout -out \"k.pem\""},
        {2, false, "openssl dsaparam -out dsaparam.pem 3072 && openssl gendsa -out \"k.pem\" dsaparam.pem"},
        {3, false, "openssl dhparam -out DHparams.key 2048 && openssl genpkey -paramfile DHparams.key -out \"k.pem\""},
        {4, false, "openssl genpkey -algorithm X25519 -out \"k.pem\""},
        {5, false, "openssl genpkey -algorithm X448 -out \"k.pem\""},
        {6, false, "openssl genpkey -algorithm Ed25519 -out \"k.pem\""},
        {7, false, "openssl genpkey -algorithm Ed448 -out \"k.pem\""},
        {8, false, ""},
        {-1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyType);
        app.keyType = c.keyType;
        app.exportAsPkcs8 = c.pkcs8;
        EXPECT_EQ(BuildKeyGenCommand("k.pem"), c.text);
    }
    app.keyType = 3;
    app.FFDHEgroup = true;
    EXPECT_EQ(BuildKeyGenCommand("k.pem"), cases[4].text);
}

TEST_F(CommandBuilderTest, GoldenChains) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string text;
        std::string certFilename;
    };
    const Case cases[] = {
        {"self-signed golden", [] {}, "openssl genrsa -out \"private.key\" 4096" + kSelfSignedTail, "cert.crt"},
        {"self-signed DER renames the certificate", [] { app.selectedFormat = 1; },
         "openssl genrsa -out \"private.key\" 4096 && openssl req -x509 -new -key \"private.key\" -out \"cert.cer\" "
         "-days 3650 -nodes -subj \"/C=US/CN=www.example.com\" -config \"extensions/v3_tls.cnf\" -extensions v3_req "
         "-SHA-512 -outform DER",
         "cert.cer"},
        {"PKCS#8, serial, PKCS#12 and bundle",
         [] {
             app.exportAsPkcs8 = true;
             CopyBounded(app.certSerialNumber, "0x1F");
             app.pfxEnabled = true;
             app.flattenToPem = true;
             CopyBounded(app.pfxPassword, "secret");
         },
         "openssl genpkey -algorithm RSA -out \"private.key\" -pkeyopt rsa_keygen_bits:4096 && openssl req -x509 "
         "-new -key \"private.key\" -out \"cert.crt\" -days 3650 -nodes -subj \"/C=US/CN=www.example.com\" "
         "-set_serial 0x1F -config \"extensions/v3_tls.cnf\" -extensions v3_req -SHA-512 && openssl pkcs12 -export "
         "-out \"cert.pfx\" -inkey \"private.key\" -in \"cert.crt\" -passout pass:******** && copy /b "
         "\"private.key\" + \"cert.crt\" \"cert_bundle.pem\"",
         "cert.crt"},
        {"useConfig, EC, SHA-384, empty PKCS#12 password still masked",
         [] {
             app.useConfig = true;
             app.keyType = 1;
             app.selectedCurveIndex = 0;
             app.selectedHashAlgo = 2;
             app.pfxEnabled = true;
         },
         "openssl ecparam -name prime256v1 -genkey -noout -out \"private.key\" && openssl req -x509 -new -key "
         "\"private.key\" -out \"cert.crt\" -days 3650 -nodes -subj \"/C=US/CN=www.example.com\" -config "
         "\"extensions/config.cnf\" -extensions v3_ca -SHA-384 && openssl pkcs12 -export -out \"cert.pfx\" -inkey "
         "\"private.key\" -in \"cert.crt\" -passout pass:********",
         "cert.crt"},
        {"hash out of range means SHA-512", [] { app.selectedHashAlgo = 42; },
         "openssl genrsa -out \"private.key\" 4096" + kSelfSignedTail, "cert.crt"},
        {"CA chain with end entity, csr present, DER, PKCS#12 and bundle of the end entity",
         [] {
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             app.deleteCsrAfterSigning = true;
             app.selectedFormat = 1;
             app.pfxEnabled = true;
             app.flattenToPem = true;
             WriteTestFile("cert.csr", "old");
         },
         "openssl genrsa -out \"rootCA.key\" 4096 && openssl req -x509 -new -key \"rootCA.key\" -out \"rootCA.crt\" "
         "-days 7300 -subj \"/C=US/CN=ca.example.com\" -config \"extensions/v3_ca_tls.cnf\" -extensions v3_ca_tls && "
         "openssl genrsa -out \"private.key\" 4096 && openssl req -new -key \"private.key\" -out \"cert.csr\" -subj "
         "\"/C=US/CN=www.example.com\" && openssl x509 -req -in \"cert.csr\" -CA \"rootCA.crt\" -CAkey "
         "\"rootCA.key\" -CAcreateserial -out \"cert.cer\" -days 3650 -SHA-512 -extfile "
         "\"extensions/v3_ca_tls.cnf\" -extensions v3_codesign -outform DER && del \"cert.csr\" && openssl pkcs12 "
         "-export -out \"cert.pfx\" -inkey \"private.key\" -in \"cert.cer\" -certfile \"rootCA.crt\" -passout "
         "pass:******** && copy /b \"private.key\" \"cert_bundle.pem\" && openssl x509 -inform DER -in \"cert.cer\" >> "
         "\"cert_bundle.pem\"",
         "cert.cer"},
        {"CA chain, csr absent: no del",
         [] {
             SetCertType(4);
             app.selectedSection = "v3_ca_email";
             app.deleteCsrAfterSigning = true;
             CopyBounded(app.caCnfFilename, "extensions/v3_ca_email.cnf");
             app.eeSection = "v3_email";
         },
         "openssl genrsa -out \"rootCA.key\" 4096 && openssl req -x509 -new -key \"rootCA.key\" -out \"rootCA.crt\" "
         "-days 7300 -subj \"/C=US/CN=ca.example.com\" -config \"extensions/v3_ca_email.cnf\" -extensions "
         "v3_ca_email && openssl genrsa -out \"private.key\" 4096 && openssl req -new -key \"private.key\" -out "
         "\"cert.csr\" -subj \"/C=US/CN=www.example.com\" && openssl x509 -req -in \"cert.csr\" -CA \"rootCA.crt\" "
         "-CAkey \"rootCA.key\" -CAcreateserial -out \"cert.crt\" -days 3650 -SHA-512 -extfile "
         "\"extensions/v3_ca_email.cnf\" -extensions v3_email",
         "cert.crt"},
        // An existing CA is only read: run as a script, a CA key or certificate command would replace it.
        {"existing CA with end entity: no CA command; csr present, DER, PKCS#12 and bundle",
         [] {
             SetCertType(3);
             app.useExistingCA = true;
             app.selectedSection = "v3_ca_tls";
             app.eeSection = "v3_tls";
             app.deleteCsrAfterSigning = true;
             app.selectedFormat = 1;
             app.pfxEnabled = true;
             app.flattenToPem = true;
             WriteTestFile("cert.csr", "old");
         },
         "openssl genrsa -out \"private.key\" 4096 && openssl req -new -key \"private.key\" -out \"cert.csr\" -subj "
         "\"/C=US/CN=www.example.com\" && openssl x509 -req -in \"cert.csr\" -CA \"rootCA.crt\" -CAkey "
         "\"rootCA.key\" -CAcreateserial -out \"cert.cer\" -days 3650 -SHA-512 -extfile "
         "\"extensions/v3_ca_tls.cnf\" -extensions v3_tls -outform DER && del \"cert.csr\" && openssl pkcs12 "
         "-export -out \"cert.pfx\" -inkey \"private.key\" -in \"cert.cer\" -certfile \"rootCA.crt\" -passout "
         "pass:******** && copy /b \"private.key\" \"cert_bundle.pem\" && openssl x509 -inform DER -in \"cert.cer\" >> "
         "\"cert_bundle.pem\"",
         "cert.cer"},
        {"existing CA signing an external request: its one command, no trailing parts",
         [] {
             SetCertType(4);
             app.useExistingCA = true;
             app.signExternalCsr = true;
             app.createEndEntity = false;
             CopyBounded(app.externalCsrFilename, "in/req.der");
             CopyBounded(app.caCnfFilename, "extensions/v3_ca_email.cnf");
             app.selectedSection = "v3_ca_email";
             app.eeSection = "v3_email";
             app.pfxEnabled = true;
             app.flattenToPem = true;
         },
         "openssl x509 -req -in \"in/req.der\" -CA \"rootCA.crt\" -CAkey \"rootCA.key\" -CAcreateserial -out "
         "\"cert.crt\" -days 3650 -SHA-512 -extfile \"extensions/v3_ca_email.cnf\" -extensions v3_email",
         "cert.crt"},
        {"CA only: DER on the CA command, no trailing parts",
         [] {
             SetCertType(5);
             app.createEndEntity = false;
             app.selectedSection = "v3_ca_codesign";
             app.selectedFormat = 1;
             app.pfxEnabled = true;
             app.flattenToPem = true;
             app.deleteCsrAfterSigning = true;
             WriteTestFile("cert.csr", "old");
         },
         "openssl genrsa -out \"rootCA.key\" 4096 && openssl req -x509 -new -key \"rootCA.key\" -out \"rootCA.crt\" "
         "-days 7300 -subj \"/C=US/CN=ca.example.com\" -config \"extensions/v3_ca_tls.cnf\" -extensions "
         "v3_ca_codesign -outform DER",
         "cert.cer"},
        {"request with SAN, existing key; PKCS#12 and bundle ignored",
         [] {
             SetCertType(6);
             CopyBounded(app.csrSanEntries, "DNS:a.example, IP:10.0.0.1");
             app.pfxEnabled = true;
             app.flattenToPem = true;
             app.selectedFormat = 1;
         },
         "openssl req -new -key \"private.key\" -out \"csr.csr\" -subj \"/C=US/CN=www.example.com\" -addext "
         "\"subjectAltName=DNS:a.example, IP:10.0.0.1\" -SHA-512",
         "cert.cer"},
        {"request with a new Ed25519 key",
         [] {
             SetCertType(6);
             app.csrNewKey = true;
             app.keyType = 6;
             app.selectedHashAlgo = 1;
         },
         "openssl genpkey -algorithm Ed25519 -out \"private.key\" && openssl req -new -key \"private.key\" -out "
         "\"csr.csr\" -subj \"/C=US/CN=www.example.com\" -SHA-256",
         "cert.crt"},
        // A DER certificate goes into the bundle as PEM, as the run writes it.
        {"extensions in the last path component only",
         [] {
             CopyBounded(app.certFilename, "a.d/cert");
             app.selectedFormat = 1;
             app.flattenToPem = true;
         },
         "openssl genrsa -out \"private.key\" 4096 && openssl req -x509 -new -key \"private.key\" -out "
         "\"a.d/cert.cer\" -days 3650 -nodes -subj \"/C=US/CN=www.example.com\" -config \"extensions/v3_tls.cnf\" "
         "-extensions v3_req -SHA-512 -outform DER && copy /b \"private.key\" \"a.d/cert_bundle.pem\" && openssl x509 "
         "-inform DER -in \"a.d/cert.cer\" >> \"a.d/cert_bundle.pem\"",
         "a.d/cert.cer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::remove("cert.csr");
        c.setup();
        ExpectComposeTouchesNothing(c.text, "", kSubject, kCaSubject);
        const std::string text = BuildOpensslCommand(app.certType, kSubject, kCaSubject);
        EXPECT_EQ(text, c.text);
        EXPECT_STREQ(app.opensslCommand, c.text.c_str());
        EXPECT_STREQ(app.certFilename, c.certFilename.c_str());
    }
}

TEST_F(CommandBuilderTest, ExistingCaWithNothingToIssueIsRefused) {
    SetCertType(3);
    app.useExistingCA = true;
    app.createEndEntity = false;
    CopyBounded(app.opensslCommand, "previous");
    EXPECT_EQ(BuildOpensslCommand(app.certType, kSubject, kCaSubject), "");
    EXPECT_STREQ(app.opensslCommand, "");
    EXPECT_EQ(app.statusText,
              "Cannot build the command: \"Use Existing CA\" issues nothing without \"Create End-Entity "
              "Certificate\".");
    EXPECT_EQ(app.statusLevel, kStatusError);
}

// Key-agreement keys get their key commands only; a non-ASCII subject gets -utf8 on every req that carries it.
TEST_F(CommandBuilderTest, KeyTypeChainsAndUtf8Subjects) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* subject;
        const char* caSubject;
        std::string text;
    };
    const std::string tail = " -config \"extensions/v3_tls.cnf\" -extensions v3_req -SHA-512";
    const std::string selfSigned =
        " && openssl req -x509 -new -key \"private.key\" -out \"cert.crt\" -days 3650 -nodes";
    const Case cases[] = {
        {"DH: parameters and key", [] { app.keyType = 3; }, kSubject, kCaSubject,
         "openssl dhparam -out DHparams.key 2048 && openssl genpkey -paramfile DHparams.key -out \"private.key\""},
        {"X25519: key and public key, no PKCS#12 or bundle",
         [] {
             app.keyType = 4;
             app.pfxEnabled = true;
             app.flattenToPem = true;
         },
         kSubject, kCaSubject,
         "openssl genpkey -algorithm X25519 -out \"private.key\" && openssl pkey -in \"private.key\" -pubout -out "
         "\"public.key\""},
        {"X448: key and public key", [] { app.keyType = 5; }, kSubject, kCaSubject,
         "openssl genpkey -algorithm X448 -out \"private.key\" && openssl pkey -in \"private.key\" -pubout -out "
         "\"public.key\""},
        {"RSA unchanged", [] {}, kSubject, kCaSubject,
         "openssl genrsa -out \"private.key\" 4096" + selfSigned + " -subj \"/C=US/CN=www.example.com\"" + tail},
        {"EC unchanged", [] { app.keyType = 1; }, kSubject, kCaSubject,
         "openssl ecparam -name secp521r1 -genkey -noout -out \"private.key\"" + selfSigned +
             " -subj \"/C=US/CN=www.example.com\"" + tail},
        {"DSA unchanged",
         [] {
             app.keyType = 2;
             app.selectedHashAlgo = 1;
         },
         kSubject, kCaSubject,
         "openssl dsaparam -out dsaparam.pem 3072 && openssl gendsa -out \"private.key\" dsaparam.pem" + selfSigned +
             " -subj \"/C=US/CN=www.example.com\" -config \"extensions/v3_tls.cnf\" -extensions v3_req -SHA-256"},
        {"Ed25519 unchanged", [] { app.keyType = 6; }, kSubject, kCaSubject,
         "openssl genpkey -algorithm Ed25519 -out \"private.key\"" + selfSigned +
             " -subj \"/C=US/CN=www.example.com\"" + tail},
        {"Ed448 unchanged", [] { app.keyType = 7; }, kSubject, kCaSubject,
         "openssl genpkey -algorithm Ed448 -out \"private.key\"" + selfSigned + " -subj \"/C=US/CN=www.example.com\"" +
             tail},
        {"non-ASCII self-signed subject", [] {}, "/O=M\xc3\xbcller/CN=t", kCaSubject,
         "openssl genrsa -out \"private.key\" 4096" + selfSigned + " -subj \"/O=M\xc3\xbcller/CN=t\" -utf8" + tail},
        {"non-ASCII CA subject only",
         [] {
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             app.eeSection = "v3_tls";
         },
         kSubject, "/CN=\xe6\xa0\xb9 CA",
         "openssl genrsa -out \"rootCA.key\" 4096 && openssl req -x509 -new -key \"rootCA.key\" -out \"rootCA.crt\" "
         "-days 7300 -subj \"/CN=\xe6\xa0\xb9 CA\" -utf8 -config \"extensions/v3_ca_tls.cnf\" -extensions v3_ca_tls && "
         "openssl genrsa -out \"private.key\" 4096 && openssl req -new -key \"private.key\" -out \"cert.csr\" -subj "
         "\"/C=US/CN=www.example.com\" && openssl x509 -req -in \"cert.csr\" -CA \"rootCA.crt\" -CAkey "
         "\"rootCA.key\" -CAcreateserial -out \"cert.crt\" -days 3650 -SHA-512 -extfile "
         "\"extensions/v3_ca_tls.cnf\" -extensions v3_tls"},
        {"non-ASCII request subject", [] { SetCertType(6); }, "/CN=J\xc3\xb6rg", kCaSubject,
         "openssl req -new -key \"private.key\" -out \"csr.csr\" -subj \"/CN=J\xc3\xb6rg\" -utf8 -SHA-512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        RecomputeKeyFlags(app);
        EXPECT_EQ(BuildOpensslCommand(app.certType, c.subject, c.caSubject), c.text);
    }
}

TEST_F(CommandBuilderTest, FinalExtensionTable) {
    struct Case {
        const char* path;
        const char* ext;
        const char* result;
    };
    const Case cases[] = {
        {"cert.crt", ".csr", "cert.csr"},
        {"cert", ".csr", "cert.csr"},
        {"cert.cer", ".cer", "cert.cer"},
        {"a.d/cert", ".cer", "a.d/cert.cer"},
        {"../cert", "_bundle.pem", "../cert_bundle.pem"},
        {"out/cert.crt", "_bundle.pem", "out/cert_bundle.pem"},
        {"x.tar.gz", ".csr", "x.tar.csr"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceFinalExtension(c.path, c.ext), c.result) << c.path;
}

TEST_F(CommandBuilderTest, PreviewCutOnCharacterBoundary) {
    // Place a two-byte character across the 2047-byte limit of the preview.
    const std::string probe = BuildOpensslCommand(0, "@", kCaSubject);
    const std::size_t subjectAt = probe.find('@');
    ASSERT_NE(subjectAt, std::string::npos);
    std::string subject(2046 - subjectAt, 'a');
    for (int i = 0; i < 20; ++i) subject += "\xC3\x84";
    const std::string text = BuildOpensslCommand(0, subject.c_str(), kCaSubject);
    EXPECT_GT(text.size(), 2047u);
    EXPECT_NE(text.find(subject), std::string::npos);
    EXPECT_EQ(std::strlen(app.opensslCommand), 2046u);
    EXPECT_EQ(std::string(app.opensslCommand), text.substr(0, 2046));
}

TEST_F(CommandBuilderTest, RefusesValuesThatCannotStandInACommand) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* subject;
        std::string status;
    };
    const Case cases[] = {
        // A subject's refusal names the field and the character to change.
        {"quote in the subject", [] {}, "/CN=a\" && calc \"",
         "Cannot build the command: the value of subject cannot stand in a command line (a double quote in CN)."},
        // A trailing backslash escapes the closing quote in Bash, so the next value's text becomes commands.
        {"backslash ending the subject", [] { CopyBounded(app.cnfFilename, "a;touch PWNED;.cnf"); }, "/CN=a\\",
         "Cannot build the command: the value of subject cannot stand in a command line (a backslash in CN)."},
        // In Bash and Zsh the "\\" of a backslash in a value becomes one backslash, which escapes what follows.
        {"backslash in a subject value", [] {}, "/C=US/O=a\\\\/CN=x",
         "Cannot build the command: the value of subject cannot stand in a command line (a backslash in O)."},
        {"escaped dollar after an escaped slash", [] {}, "/C=US/OU=a\\/b\\$c/CN=x",
         "Cannot build the command: the value of subject cannot stand in a command line (a dollar sign in OU)."},
        {"percent in a field name", [] {}, "/C=US/%x=y",
         "Cannot build the command: the value of subject cannot stand in a command line (a percent sign in a field "
         "name)."},
        {"backtick in an advanced field", [] {}, "/CN=x/serialNumber=`id`",
         "Cannot build the command: the value of subject cannot stand in a command line (a backtick in "
         "serialNumber)."},
        {"backslash in the PKCS#12 name",
         [] {
             app.pfxEnabled = true;
             CopyBounded(app.pfxFilename, "p\\");
         },
         kSubject, "Cannot build the command: the value of pfxFilename cannot stand in a command line."},
        {"command substitution in a path", [] { CopyBounded(app.keyFilename, "$(id).key"); }, kSubject,
         "Cannot build the command: the value of keyFilename cannot stand in a command line."},
        {"line feed in the CA subject",
         [] {
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
         },
         nullptr,
         "Cannot build the command: the value of caSubject cannot stand in a command line (a carriage return in CN)."},
        {"serial with a command", [] { CopyBounded(app.certSerialNumber, "1 && x"); }, kSubject,
         "Cannot build the command: the value of certSerialNumber cannot stand in a command line."},
        {"section with a space", [] { app.selectedSection = "v3_req & x"; }, kSubject,
         "Cannot build the command: the value of selectedSection cannot stand in a command line."},
        {"end-entity section with a semicolon",
         [] {
             SetCertType(3);
             app.eeSection = "a;b";
         },
         kSubject, "Cannot build the command: the value of eeSection cannot stand in a command line."},
        {"DH parameter file with a space",
         [] {
             app.keyType = 3;
             CopyBounded(app.DHparamFile, "dh params");
         },
         kSubject, "Cannot build the command: the value of DHparamFile cannot stand in a command line."},
        {"percent in the PKCS#12 name",
         [] {
             app.pfxEnabled = true;
             CopyBounded(app.pfxFilename, "%TEMP%.pfx");
         },
         kSubject, "Cannot build the command: the value of pfxFilename cannot stand in a command line."},
        {"backtick in the SAN",
         [] {
             SetCertType(6);
             CopyBounded(app.csrSanEntries, "DNS:`id`");
         },
         kSubject, "Cannot build the command: the value of csrSanEntries cannot stand in a command line."},
        {"curve out of range",
         [] {
             app.keyType = 1;
             app.selectedCurveIndex = 7;
         },
         kSubject, "Cannot build the command: selectedCurveIndex is out of range."},
        {"certType out of range", [] { app.certType = 9; }, kSubject,
         "Cannot build the command: certType is out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CopyBounded(app.opensslCommand, "previous");
        app.selectedFormat = 1;
        c.setup();
        const char* subject = c.subject;
        ExpectComposeTouchesNothing("", c.status, subject ? subject : kSubject,
                                    subject ? kCaSubject : "/CN=ca\r\n/CN=x");
        EXPECT_EQ(
            BuildOpensslCommand(app.certType, subject ? subject : kSubject, subject ? kCaSubject : "/CN=ca\r\n/CN=x"),
            "");
        EXPECT_STREQ(app.opensslCommand, "");
        EXPECT_EQ(app.statusText, c.status);
        EXPECT_EQ(app.statusLevel, kStatusError);
        // A refused build leaves the form as it was.
        EXPECT_STREQ(app.certFilename, "cert.crt");
    }
}

// An empty field composes "/CN=": openssl leaves it out and exits 0 while the run refuses it, so Build once made
// a script whose certificate had no CN. Build refuses it wherever the chain names that party, in the words of
// the form's line.
TEST_F(CommandBuilderTest, EmptySubjectFieldsAreRefusedWhereTheChainNamesThem) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* subject;
        const char* caSubject;
        std::string refusal;  // "" when the chain is built
    };
    const std::string emptyCn = "Subject field CN is empty: fill it in or take it out.";
    const std::string emptyCaCn = "CA Subject field CN is empty: fill it in or take it out.";
    const auto newCa = [](bool endEntity) {
        SetCertType(3);
        app.createEndEntity = endEntity;
        app.selectedSection = "v3_ca_tls";
    };
    const auto existingCa = [](bool external) {
        SetCertType(3);
        app.useExistingCA = true;
        app.signExternalCsr = external;
        app.createEndEntity = !external;
        CopyBounded(app.externalCsrFilename, "ext.csr");
    };
    const Case cases[] = {
        {"self-signed, empty CN", [] {}, "/C=US/CN=", kCaSubject, emptyCn},
        {"self-signed, empty O typed in the raw editor", [] {}, "/O=/CN=x", kCaSubject,
         "Subject field O is empty: fill it in or take it out."},
        {"request", [] { SetCertType(6); }, "/CN=", kCaSubject, emptyCn},
        // The run builds an X25519 certificate it never signs, and refuses the name.
        {"X25519 self-signed", [] { app.keyType = kKeyX25519; }, "/CN=", kCaSubject, emptyCn},
        {"DH makes no certificate", [] { app.keyType = kKeyDh; }, "/CN=", kCaSubject, ""},
        {"new CA with end entity, end entity's CN", [&] { newCa(true); }, "/CN=", kCaSubject, emptyCn},
        {"new CA with end entity, CA's CN", [&] { newCa(true); }, kSubject, "/O=Org/CN=", emptyCaCn},
        {"new CA only, CA's CN", [&] { newCa(false); }, kSubject, "/CN=", emptyCaCn},
        {"new CA only names no end entity", [&] { newCa(false); }, "/CN=", kCaSubject, ""},
        {"existing CA names only the end entity", [&] { existingCa(false); }, kSubject, "/CN=", ""},
        {"existing CA, end entity's CN", [&] { existingCa(false); }, "/CN=", kCaSubject, emptyCn},
        {"external request: its own subject", [&] { existingCa(true); }, "/CN=", "/CN=", ""},
        {"filled fields", [] {}, kSubject, kCaSubject, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CopyBounded(app.opensslCommand, "previous");
        c.setup();
        RecomputeKeyFlags(app);
        if (!c.refusal.empty()) ExpectComposeTouchesNothing("", c.refusal, c.subject, c.caSubject);
        const std::string text = BuildOpensslCommand(app.certType, c.subject, c.caSubject);
        EXPECT_EQ(text.empty(), !c.refusal.empty()) << app.statusText;
        if (c.refusal.empty()) continue;
        EXPECT_STREQ(app.opensslCommand, "");
        EXPECT_EQ(app.statusText, c.refusal);
        EXPECT_EQ(app.statusLevel, kStatusError);
    }
}

// The run refuses a key that signs with a digest OpenSSL 3.0 cannot verify, and the build refuses the same
// chains: an existing CA's key type is read from its certificate, so an encrypted CA key needs no password.
class CommandBuilderSigningKeyTest : public CommandBuilderTest {
protected:
    static void SetUpTestSuite() {
        cas_ = new TempDir();
        const TempDir& d = *cas_;
        using certfix::RunOpenssl;
        RunOpenssl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out " + ShellQuote(d / "p.pem"));
        RunOpenssl("genpkey -paramfile " + ShellQuote(d / "p.pem") + " -out " + ShellQuote(d / "dsa.key"));
        RunOpenssl("pkey -in " + ShellQuote(d / "dsa.key") + " -aes-256-cbc -passout pass:pw -out " +
                   ShellQuote(d / "dsa-enc.key"));
        RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(d / "ec.key"));
        certfix::MakeKey(d / "rsa.key", "rsa");
        for (const char* name : {"dsa", "ec", "rsa"}) {
            const std::string crt = d / (std::string(name) + ".crt");
            certfix::MakeSelfSigned(crt, d / (std::string(name) + ".key"), "/CN=R",
                                    "-sha256 -addext basicConstraints=critical,CA:TRUE -addext "
                                    "keyUsage=critical,keyCertSign,cRLSign");
            // The forms openssl also takes for -CA: DER, and PEM "TRUSTED CERTIFICATE".
            RunOpenssl("x509 -in " + ShellQuote(crt) + " -outform DER -out " +
                       ShellQuote(d / (std::string(name) + ".der")));
            RunOpenssl("x509 -in " + ShellQuote(crt) + " -trustout -addtrust serverAuth -out " +
                       ShellQuote(d / (std::string(name) + "-trusted.pem")));
        }
        RunOpenssl("pkey -in " + ShellQuote(d / "ec.key") + " -aes-256-cbc -passout pass:pw -out " +
                   ShellQuote(d / "ec-enc.key"));
        WriteTestFile(d / "garbage.key", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
        // Request key files in DER, which openssl req -key reads too: PKCS#8, the EC key's own form, encrypted.
        RunOpenssl("pkey -in " + ShellQuote(d / "dsa.key") + " -outform DER -out " + ShellQuote(d / "dsa-key.der"));
        RunOpenssl("ec -in " + ShellQuote(d / "ec.key") + " -outform DER -out " + ShellQuote(d / "ec-key.der"));
        RunOpenssl("pkcs8 -topk8 -in " + ShellQuote(d / "ec.key") +
                   " -v2 aes-256-cbc -passout pass:pw -outform DER -out " + ShellQuote(d / "ec-enc-key.der"));
        // Keys that cannot sign a request.
        RunOpenssl("genpkey -algorithm X25519 -out " + ShellQuote(d / "x25519.key"));
        RunOpenssl("genpkey -algorithm X448 -outform DER -out " + ShellQuote(d / "x448-key.der"));
        RunOpenssl("genpkey -algorithm DH -pkeyopt group:ffdhe2048 -out " + ShellQuote(d / "dh.key"));
    }
    static void TearDownTestSuite() {
        delete cas_;
        cas_ = nullptr;
    }
    // "Use Existing CA" with the named CA's key and certificate, issuing an end entity.
    static void UseExistingCa(const char* key, const char* cert) {
        SetCertType(3);
        app.useExistingCA = true;
        app.createEndEntity = true;
        CopyBounded(app.caKeyFilename, *cas_ / key);
        CopyBounded(app.caCertFilename, *cas_ / cert);
    }
    static TempDir* cas_;
};
TempDir* CommandBuilderSigningKeyTest::cas_ = nullptr;

const char* const kKeyExchangeOnly =
    "CSR: the selected key type is key-exchange-only and cannot sign a certificate request. Choose RSA, ECDSA, DSA, "
    "or Ed25519/Ed448.";

TEST_F(CommandBuilderSigningKeyTest, RefusedByTheTypeOfTheKeyThatSigns) {
    const std::string dsa512 =
        "OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a DSA key.";
    const std::string ecSha3 =
        "OpenSSL 3.0 cannot verify ECDSA signatures made with SHA3-256: choose SHA-256, SHA-384, SHA-512 or SHA-1 "
        "for an EC key.";
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string refusal;  // "" when the chain is built
    };
    const Case cases[] = {
        {"existing DSA CA, EC end entity, SHA-512",
         [] {
             UseExistingCa("dsa.key", "dsa.crt");
             app.keyType = 1;
         },
         dsa512},
        {"existing DSA CA with an encrypted key",
         [] {
             UseExistingCa("dsa-enc.key", "dsa.crt");
             app.keyType = 1;
         },
         dsa512},
        {"existing DSA CA signing an external request",
         [] {
             UseExistingCa("dsa.key", "dsa.crt");
             app.signExternalCsr = true;
             CopyBounded(app.externalCsrFilename, "ext.csr");
         },
         dsa512},
        {"existing EC CA, RSA end entity, SHA3-256",
         [] {
             UseExistingCa("ec.key", "ec.crt");
             app.selectedHashAlgo = 5;
         },
         ecSha3},
        {"existing DSA CA, SHA-256",
         [] {
             UseExistingCa("dsa.key", "dsa.crt");
             app.selectedHashAlgo = 1;
         },
         ""},
        {"existing EC CA, SHA-512", [] { UseExistingCa("ec.key", "ec.crt"); }, ""},
        {"existing RSA CA, SHA3-256",
         [] {
             UseExistingCa("rsa.key", "rsa.crt");
             app.selectedHashAlgo = 5;
         },
         ""},
        {"existing CA certificate that cannot be read is left to the run",
         [] { UseExistingCa("dsa.key", "missing.crt"); }, ""},
        {"existing RSA CA, DSA end entity key signs its request",
         [] {
             UseExistingCa("rsa.key", "rsa.crt");
             app.keyType = 2;
         },
         dsa512},
        {"self-signed DSA, SHA-512", [] { app.keyType = 2; }, dsa512},
        {"self-signed EC, SHA3-256",
         [] {
             app.keyType = 1;
             app.selectedHashAlgo = 5;
         },
         ecSha3},
        {"new EC CA, SHA3-256",
         [] {
             SetCertType(3);
             app.keyType = 1;
             app.selectedHashAlgo = 5;
         },
         ecSha3},
        {"request with a new DSA key, SHA-512",
         [] {
             SetCertType(6);
             app.keyType = 2;
             app.csrNewKey = true;
         },
         dsa512},
        {"request with a new X25519 key",
         [] {
             SetCertType(6);
             app.keyType = kKeyX25519;
             app.csrNewKey = true;
         },
         kKeyExchangeOnly},
        {"request with a new DH key",
         [] {
             SetCertType(6);
             app.keyType = kKeyDh;
             app.csrNewKey = true;
         },
         kKeyExchangeOnly},
        {"request with a key file that is not there is left to the run",
         [] {
             SetCertType(6);
             app.keyType = 2;
             app.csrNewKey = false;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CopyBounded(app.opensslCommand, "previous");
        c.setup();
        const std::string text = BuildOpensslCommand(app.certType, kSubject, kCaSubject);
        if (c.refusal.empty()) {
            EXPECT_FALSE(text.empty()) << app.statusText;
            continue;
        }
        EXPECT_EQ(text, "");
        EXPECT_STREQ(app.opensslCommand, "");
        EXPECT_EQ(app.statusText, c.refusal);
        EXPECT_EQ(app.statusLevel, kStatusError);
    }
}

std::string DsaRefusal(const char* hash) {
    return std::string("OpenSSL 3.0 cannot verify DSA signatures made with ") + hash +
           ": choose SHA-256 or SHA-1 for a DSA key.";
}
std::string EcRefusal(const char* hash) {
    return std::string("OpenSSL 3.0 cannot verify ECDSA signatures made with ") + hash +
           ": choose SHA-256, SHA-384, SHA-512 or SHA-1 for an EC key.";
}

// An existing CA certificate in DER or in the TRUSTED CERTIFICATE form, which openssl takes for -CA: Build once
// read its key type from PEM only, so the script issued a certificate that openssl verify rejects.
TEST_F(CommandBuilderSigningKeyTest, ExistingCaCertificateInEveryFormOpensslReads) {
    struct Case {
        const char* cert;
        int hash;
        std::string refusal;  // "" when the chain is built
    };
    const Case cases[] = {
        {"dsa.der", kHashSha512, DsaRefusal("SHA-512")},
        {"dsa.der", kHashSha3_256, DsaRefusal("SHA3-256")},
        {"dsa-trusted.pem", kHashSha512, DsaRefusal("SHA-512")},
        {"ec.der", kHashSha3_256, EcRefusal("SHA3-256")},
        {"ec-trusted.pem", kHashSha3_256, EcRefusal("SHA3-256")},
        {"dsa.der", kHashSha256, ""},
        {"ec.der", kHashSha512, ""},
        {"rsa.der", kHashSha3_256, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + ", hash " + std::to_string(c.hash));
        SetUp();
        UseExistingCa(c.cert[0] == 'd' ? "dsa.key" : c.cert[0] == 'e' ? "ec.key" : "rsa.key", c.cert);
        app.keyType = kKeyRsa;  // the end entity's own key signs with any digest
        app.selectedHashAlgo = c.hash;
        const std::string text = BuildOpensslCommand(app.certType, kSubject, kCaSubject);
        EXPECT_EQ(text.empty(), !c.refusal.empty()) << app.statusText;
        if (!c.refusal.empty()) {
            EXPECT_EQ(app.statusText, c.refusal);
        }
    }
}

// A request from a key file ("Generate a new key" off): Build reads the file's key type as openssl req -key
// does (PEM, else DER) and refuses the same digests, and a key that cannot sign, where it once checked only a
// new key's, or only PEM, and built a request openssl req -verify rejects or a command that fails. Each row is
// also run: the run refuses what Build refuses, and a key Build cannot open is left to it.
TEST_F(CommandBuilderSigningKeyTest, RequestFromAKeyFileIsRefusedAsTheRunRefusesIt) {
    struct Case {
        const char* key;
        const char* password;  // the form's key password
        int hash;
        std::string refusal;  // "" when the chain is built
        bool runSucceeds;     // for a built chain
    };
    const Case cases[] = {
        {"dsa.key", "", kHashSha384, DsaRefusal("SHA-384"), false},
        {"dsa.key", "", kHashSha512, DsaRefusal("SHA-512"), false},
        {"dsa.key", "", kHashSha3_224, DsaRefusal("SHA3-224"), false},
        {"dsa.key", "", kHashSha3_512, DsaRefusal("SHA3-512"), false},
        {"dsa.key", "", kHashSha256, "", true},
        {"dsa.key", "", kHashSha1, "", true},
        {"ec.key", "", kHashSha3_256, EcRefusal("SHA3-256"), false},
        {"ec.key", "", kHashSha3_384, EcRefusal("SHA3-384"), false},
        {"ec.key", "", kHashSha512, "", true},
        {"rsa.key", "", kHashSha3_256, "", true},
        // Encrypted: opened with the password the form holds, and never with a prompt.
        {"dsa-enc.key", "pw", kHashSha512, DsaRefusal("SHA-512"), false},
        {"ec-enc.key", "pw", kHashSha3_256, EcRefusal("SHA3-256"), false},
        {"ec-enc.key", "pw", kHashSha256, "", true},
        // Keys Build cannot open: the run reports them.
        {"dsa-enc.key", "", kHashSha512, "", false},
        {"dsa-enc.key", "wrong", kHashSha512, "", false},
        {"garbage.key", "", kHashSha512, "", false},
        // DER, read by Build and the run alike.
        {"dsa-key.der", "", kHashSha512, DsaRefusal("SHA-512"), false},
        {"ec-key.der", "", kHashSha3_256, EcRefusal("SHA3-256"), false},
        {"ec-enc-key.der", "pw", kHashSha3_256, EcRefusal("SHA3-256"), false},
        {"ec-key.der", "", kHashSha256, "", true},
        // Key exchange only: the run once ended "Failed to sign CSR.".
        {"x25519.key", "", kHashSha256, kKeyExchangeOnly, false},
        {"x448-key.der", "", kHashSha256, kKeyExchangeOnly, false},
        {"dh.key", "", kHashSha256, kKeyExchangeOnly, false},
    };
    TempDir out;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " under \"" + c.password + "\", hash " + std::to_string(c.hash));
        SetUp();
        SetCertType(6);
        app.csrNewKey = false;
        app.keyType = kKeyRsa;  // the form's key type is not the file's
        app.selectedHashAlgo = c.hash;
        CopyBounded(app.keyFilename, *cas_ / c.key);
        CopyBounded(app.pkcs8Password, c.password);
        const std::string csr = out / "req.csr";
        CopyBounded(app.csrFilename, csr);
        const std::string text = BuildOpensslCommand(app.certType, kSubject, kCaSubject);
        EXPECT_EQ(text.empty(), !c.refusal.empty()) << app.statusText;
        if (!c.refusal.empty()) {
            EXPECT_EQ(app.statusText, c.refusal);
        }

        std::remove(csr.c_str());
        std::string err;
        const bool ran = GenerateCsrFile(app.keyFilename, csr, kSubject, err);
        EXPECT_EQ(ran, c.refusal.empty() && c.runSucceeds) << err;
        if (!c.refusal.empty()) {
            EXPECT_EQ(err, c.refusal);
        }
        if (ran) {
            std::string verified;
            EXPECT_EQ(RunCommand("openssl req -verify -noout -in " + ShellQuote(csr) + " 2>&1", &verified), 0)
                << verified;
        }
    }
}

// Every file under the working folder with its bytes.
std::map<std::string, std::string> FolderBytes() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
        if (e.is_regular_file()) files[e.path().string()] = ReadTestFile(e.path().string());
    return files;
}

// An output the run refuses for where its name leads (the workspace CA's files, two outputs at one file, an output
// at a file the run reads) is refused by Build with the run's own sentence, so no preview or script of it exists;
// Build once said "Command generated successfully" and the exported script wrote a new key over the CA key.
TEST_F(CommandBuilderTest, OutputsTheRunRefusesForTheirNamesAreRefusedWithTheRunsSentence) {
    const std::string extensions = std::string(CERTAVO_BIN_DIR) + "/extensions/";
    enum Flow { kSelfSigned, kNewCa, kNewCaWithEndEntity, kExistingCa, kExternalRequest, kRequestOnly };
    enum Workspace { kWorkspaceCa, kEmptyWorkspace };
    struct Case {
        const char* name;
        Flow flow;
        Workspace workspace;
        std::function<void()> form;
        std::string refusal;  // "" when the form builds
    };
    const auto set = [](char* field, std::size_t size, const char* value) { std::snprintf(field, size, "%s", value); };
#define SET(field, value) set(app.field, sizeof app.field, value)
    const std::string caKey = "Output files collide: demoCA/private/cakey.pem";
    const std::string caCert = "Output files collide: demoCA/cacert.pem";
    const Case cases[] = {
        {"self-signed key at the CA key", kSelfSigned, kWorkspaceCa, [&] { SET(keyFilename, "demoCA/private/cakey.pem"); },
         caKey},
        {"self-signed key at the CA key's name, no CA yet", kSelfSigned, kEmptyWorkspace,
         [&] { SET(keyFilename, "demoCA/private/cakey.pem"); },
         "Output file is reserved for the workspace CA key: demoCA/private/cakey.pem"},
        {"self-signed certificate at the CA certificate's name, no CA yet", kSelfSigned, kEmptyWorkspace,
         [&] { SET(certFilename, "demoCA/cacert.pem"); },
         "Output file is reserved for the workspace CA certificate: demoCA/cacert.pem"},
        {"self-signed PKCS#12 at the CA certificate", kSelfSigned, kWorkspaceCa,
         [&] {
             app.pfxEnabled = true;
             SET(pfxFilename, "demoCA/cacert.pem");
         },
         caCert},
        {"self-signed key and certificate one file", kSelfSigned, kEmptyWorkspace, [&] { SET(certFilename, "private.key"); },
         "Output files collide: private.key"},
        {"new CA key and certificate one file", kNewCa, kWorkspaceCa, [&] { SET(caCertFilename, "rootCA.key"); },
         "Output files collide: rootCA.key"},
        {"new CA bundle at the workspace CA key, directory not ready", kNewCa, kWorkspaceCa,
         [&] {
             app.pfxEnabled = true;
             SET(pfxFilename, "demoCA/private/cakey.pem");
         },
         caKey},
        {"new CA's end-entity key at the workspace CA key", kNewCaWithEndEntity, kWorkspaceCa,
         [&] { SET(keyFilename, "demoCA/private/cakey.pem"); }, caKey},
        {"new CA's end-entity key over its own CA key", kNewCaWithEndEntity, kEmptyWorkspace,
         [&] { SET(keyFilename, "rootCA.key"); }, "Output files collide: rootCA.key"},
        {"existing CA's end-entity certificate over the CA certificate", kExistingCa, kEmptyWorkspace,
         [&] { SET(certFilename, "rootCA.crt"); }, "Output files collide: rootCA.crt"},
        {"existing CA's end-entity key at the workspace CA key", kExistingCa, kWorkspaceCa,
         [&] { SET(keyFilename, "demoCA/private/cakey.pem"); }, caKey},
        {"external request signed over the CA key", kExternalRequest, kEmptyWorkspace,
         [&] { SET(certFilename, "rootCA.key"); }, "Output files collide: rootCA.key"},
        {"external request signed over the workspace CA certificate", kExternalRequest, kWorkspaceCa,
         [&] { SET(certFilename, "demoCA/cacert.pem"); }, caCert},
        {"request's new key at the workspace CA key", kRequestOnly, kWorkspaceCa,
         [&] { SET(keyFilename, "demoCA/private/cakey.pem"); }, caKey},
        {"request and its new key one file", kRequestOnly, kEmptyWorkspace, [&] { SET(csrFilename, "private.key"); },
         "Output files collide: private.key"},
        {"request over the key it reads", kRequestOnly, kEmptyWorkspace,
         [&] {
             app.csrNewKey = false;
             certfix::MakeKey("own.key", "ec384");
             SET(keyFilename, "own.key");
             SET(csrFilename, "own.key");
         },
         "Output files collide: own.key"},
        // What the form does once the directory is ready: a new CA written as the workspace CA.
        {"new CA as the workspace CA", kNewCa, kWorkspaceCa,
         [&] {
             app.pkiReady = true;
             SET(caKeyFilename, "demoCA/private/cakey.pem");
             SET(caCertFilename, "demoCA/cacert.pem");
         },
         ""},
        {"new CA with an end entity as the workspace CA, no CA yet", kNewCaWithEndEntity, kEmptyWorkspace,
         [&] {
             app.pkiReady = true;
             SET(caKeyFilename, "demoCA/private/cakey.pem");
             SET(caCertFilename, "demoCA/cacert.pem");
         },
         ""},
        {"existing workspace CA issues an end entity", kExistingCa, kWorkspaceCa,
         [&] {
             SET(caKeyFilename, "demoCA/private/cakey.pem");
             SET(caCertFilename, "demoCA/cacert.pem");
         },
         ""},
        {"self-signed beside a workspace CA", kSelfSigned, kWorkspaceCa, [] {}, ""},
        {"request beside a workspace CA", kRequestOnly, kWorkspaceCa, [] {}, ""},
    };
#undef SET
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        ScopedChdir in(work.path());
        ResetAppState();
        app.keyType = kKeyEc;
        app.selectedCurveIndex = kCurveP256;
        CopyBounded(app.cnfFilename, extensions + "v3_tls.cnf");
        CopyBounded(app.caCnfFilename, extensions + "v3_ca_tls.cnf");
        app.selectedSection = "v3_req";
        const bool ca = c.flow != kSelfSigned && c.flow != kRequestOnly;
        SetCertType(ca ? kCertCaSignedTls : c.flow == kSelfSigned ? kCertSelfSignedTls : kCertCsr);
        if (ca) {
            app.selectedSection = "v3_ca_tls";
            app.eeSection = "v3_tls";
        }
        app.createEndEntity = c.flow == kNewCaWithEndEntity || c.flow == kExistingCa;
        app.useExistingCA = c.flow == kExistingCa || c.flow == kExternalRequest;
        app.signExternalCsr = c.flow == kExternalRequest;
        app.csrNewKey = true;
        CopyBounded(app.externalCsrFilename, "ext.csr");
        std::filesystem::create_directories("demoCA/private");
        if (c.workspace == kWorkspaceCa) {
            WriteTestFile("demoCA/private/cakey.pem", "the workspace CA key");
            WriteTestFile("demoCA/cacert.pem", "the workspace CA certificate");
        }
        if (app.useExistingCA) {
            WriteTestFile("rootCA.key", "the CA key");
            WriteTestFile("rootCA.crt", "the CA certificate");
            WriteTestFile("ext.csr", "a request");
        }
        c.form();
        const auto before = FolderBytes();

        const std::string text = BuildOpensslCommand(app.certType, app.subject, app.caSubject);
        if (c.refusal.empty()) {
            EXPECT_NE(text, "") << app.statusText;
            EXPECT_NE(app.opensslCommand[0], '\0');
            continue;
        }
        EXPECT_EQ(text, "");
        EXPECT_EQ(app.opensslCommand[0], '\0');
        EXPECT_EQ(app.statusText, c.refusal);
        EXPECT_EQ(app.statusLevel, kStatusError);
        // The run of the same form refuses with the same sentence and writes nothing either.
        testing::internal::CaptureStderr();
        RunInternalCommand(c.flow == kRequestOnly ? "openssl req -new" : "openssl req -x509 && openssl x509 -req");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(app.statusText, c.refusal) << app.outputText;
        EXPECT_EQ(FolderBytes(), before);
    }
}

}  // namespace
