#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "inspect/cert_inspect.h"
#include "inspect/classify.h"
#include "inspect/csr_inspect.h"
#include "inspect/dh_inspect.h"
#include "inspect/key_info.h"
#include "inspect/pkcs12_inspect.h"
#include "settings/app_state.h"
#include "settings/profile_save.h"
#include "settings/remembered_passwords.h"
#include "support/cert_fixtures.h"
#include "support/profile_fixtures.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/confirm.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/tabs.h"
#include "util/hex.h"
#include "util/text_copy.h"

using certfix::RunOpenssl;

namespace {

const char kFallback[] = "No file loaded or unsupported format.";
const char kUnsupported[] = "Unrecognized or unsupported file type.";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Keys and certificates shared by the whole program.
class InspectTabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const TempDir& d = *dir_;
        RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(d / "ec.key"));
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + ShellQuote(d / "rsa.key"));
        certfix::MakeSelfSigned(d / "ec.pem", d / "ec.key", "/O=Example/CN=view.example",
                                "-sha256 -addext " + ShellQuote("subjectAltName=DNS:view.example"));
        certfix::MakeSelfSigned(d / "sha1.pem", d / "ec.key", "/CN=old", "-sha1");
        certfix::MakeSelfSigned(d / "pss.pem", d / "rsa.key", "/CN=pss",
                                "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 "
                                "-sigopt rsa_mgf1_md:sha256");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ResetAppState();
        ImGuiIO& io = ImGui::GetIO();
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = SetClipboard;
        io.GetClipboardTextFn = GetClipboard;
        ui_.SetDraw([this] { LoggedFrame(); });
        ui_.Frames(2);
    }
    void TearDown() override {
        FileChooser::Instance().Close();
        ResetAppState();
    }

    static std::string Path(const std::string& name) { return *dir_ / name; }

    // The tab in a window large enough that nothing is clipped, then the prompt, as the main window does it.
    // The text drawn by the tab lands in log_: ImGui's clipboard log is flushed (and stopped) by the End of
    // the next top-level window, the tab's own window or a tooltip inside it.
    void LoggedFrame() {
        log_.clear();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1580, windowHeight_));
        ImGui::Begin("Inspect test window", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToClipboard(0);  // 0: logging must not open the tree nodes
        DrawInspectTab();
        ImGui::End();
        DrawConfirmationPrompt();
    }

    // The log flush and the tab's own clipboard use go through the same hook; the log hands over its buffer.
    static void SetClipboard(void* user, const char* text) {
        auto* self = static_cast<InspectTabTest*>(user);
        if (text == ImGui::GetCurrentContext()->LogBuffer.begin())
            self->log_ += text;
        else
            self->clipboard_ = text;
    }
    static const char* GetClipboard(void* user) { return static_cast<InspectTabTest*>(user)->clipboard_.c_str(); }

    void Load(const std::string& path) {
        CopyBounded(app.inspectFilePath, path);
        ASSERT_TRUE(ui_.Click("Load"));
    }

    void OpenAllNodes() {
        for (const char* node :
             {"Subject", "Issuer", "Signature", "Validity", "Public Key", "Extensions", "Raw DER/Hex", "Warnings"}) {
            std::string label = std::string("certTree/") + node;
            if (ui_.HasWidget(label)) ui_.Click(label);
        }
        ui_.Frames(2);
    }
    void OpenNodes(const char* prefix, std::initializer_list<const char*> nodes) {
        for (const char* node : nodes) {
            const std::string label = std::string(prefix) + node;
            if (ui_.HasWidget(label)) ui_.Click(label);
        }
        ui_.Frames(2);
    }
    void OpenCsrNodes() {
        OpenNodes("csrTree/", {"Subject", "Attributes", "Unknown Attributes", "Requested Extensions", "Raw DER", "PEM",
                               "Warnings"});
    }
    void OpenKeyNodes() {
        OpenNodes("keyTree/", {"Private Key PEM", "Private Key Base64", "Public Key (SPKI) Base64", "Public Key PEM",
                               "Public Key Base64", "RSA Details", "Elliptic Curve", "DSA / DH Parameters",
                               "Key Parameters", "Raw Key DER", "Raw Public Key DER", "ASN.1 Structure", "Warnings"});
    }

    // Tall enough for a view with every node open: text outside the window is clipped, so never logged.
    void UseTallWindow() {
        windowHeight_ = 7900;
        ui_.SetDisplaySize(ImVec2(1600, 8000));
        ui_.Frames(2);
    }

    static TempDir* dir_;
    float windowHeight_ = 980;
    UiHarness ui_;
    std::string log_;
    std::string clipboard_;
};
TempDir* InspectTabTest::dir_ = nullptr;

TEST_F(InspectTabTest, LoadDispatchTable) {
    const TempDir& d = *dir_;
    auto q = [&](const char* name) { return ShellQuote(d / name); };
    RunOpenssl("x509 -in " + q("ec.pem") + " -outform DER -out " + q("ec.der"));
    RunOpenssl("crl2pkcs7 -nocrl -certfile " + q("ec.pem") + " -out " + q("p7.pem"));
    RunOpenssl("req -new -key " + q("ec.key") + " -subj /CN=req -out " + q("req.pem"));
    RunOpenssl("pkey -in " + q("ec.key") + " -pubout -out " + q("pub.pem"));
    RunOpenssl("pkey -in " + q("ec.key") + " -traditional -out " + q("ec-trad.pem"));
    RunOpenssl("pkey -in " + q("rsa.key") + " -traditional -out " + q("rsa-trad.pem"));
    RunOpenssl("pkey -in " + q("ec.key") + " -aes256 -passout pass:x -out " + q("enc.pem"));
    RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " + q("dh.pem"));
    RunOpenssl("pkcs12 -export -in " + q("ec.pem") + " -inkey " + q("ec.key") + " -passout pass:x -out " +
               q("bundle.p12"));
    WriteTestFile(d / "list.crl", "-----BEGIN X509 CRL-----\nMIIB\n-----END X509 CRL-----\n");
    WriteTestFile(d / "dhkey.pem", "-----BEGIN DH PRIVATE KEY-----\n");
    // Not 32 bytes: a file of that size is a raw X25519 key.
    WriteTestFile(d / "dsakey.pem", "-----BEGIN DSA PRIVATE KEY-----\nAAAA\n");
    WriteTestFile(d / "garbage.crt", "not a certificate\n");
    WriteTestFile(d / "garbage.csr", "not a request\n");
    WriteTestFile(d / "garbage.pub", "not a public key\n");
    WriteTestFile(d / "blob.bin", "\x01\x02");

    const int kBefore = 42;  // a kind left from an earlier load
    const std::string unsupported = kUnsupported;
    const std::string cannotRead = "Could not read private key: ";
    const std::string wrongPassword = "Wrong password, or the key is not encrypted the way expected: ";
    const struct {
        std::string path;
        int kind;
        std::string status;  // the start of the status text; "" leaves the status line as it was
        int level;
        std::string errorLine;  // the start of the error line
        std::string view;       // a line only the expected view draws; "" for none
    } cases[] = {
        {Path("ec.pem"), 1, "Loaded certificate: " + Path("ec.pem"), kStatusSuccess, "", "SHA-256 FP:"},
        {Path("ec.der"), 14, "Load error: " + unsupported, kStatusError, "Failed to load file: " + unsupported, ""},
        {Path("list.crl"), 6, "Load error: " + unsupported, kStatusError, "Failed to load file: " + unsupported, ""},
        {Path("p7.pem"), 7, "Load error: " + unsupported, kStatusError, "Failed to load file: " + unsupported, ""},
        {Path("blob.bin"), 14, "Load error: " + unsupported, kStatusError, "Failed to load file: " + unsupported, ""},
        {Path("garbage.crt"), 1, "Load error: Unrecognized or invalid certificate: " + Path("garbage.crt"),
         kStatusError, "Failed to load file: Unrecognized or invalid certificate: " + Path("garbage.crt"), ""},
        {Path("missing.crt"), kBefore, "", 0, "File not found: " + Path("missing.crt"), ""},
        {"", kBefore, "", 0, "File not found: ", ""},
        {Path("req.pem"), 2, "Loaded CSR: " + Path("req.pem"), kStatusSuccess, "", "CSR Details"},
        {Path("garbage.csr"), 2, "Load error: Unrecognized or invalid CSR: " + Path("garbage.csr"), kStatusError,
         "Failed to load file: Unrecognized or invalid CSR: " + Path("garbage.csr"), ""},
        {Path("ec.key"), 3, "Loaded private key: " + Path("ec.key"), kStatusSuccess, "", "Key Details"},
        {Path("pub.pem"), 3, "Loaded public key: " + Path("pub.pem"), kStatusSuccess, "", "Key Details"},
        {Path("garbage.pub"), 4, "Load error: Not a valid public key or unsupported format.", kStatusError,
         "Failed to load file: Not a valid public key or unsupported format.",
         "ERROR: Not a valid public key or unsupported format."},
        {Path("bundle.p12"), 5, "Loaded PKCS#12 file: " + Path("bundle.p12"), kStatusWarning, "", "MAC Valid: No"},
        {Path("dhkey.pem"), 8, "Load error: " + cannotRead + Path("dhkey.pem"), kStatusError,
         "Failed to load file: " + cannotRead + Path("dhkey.pem"), ""},
        {Path("dh.pem"), 9, "Loaded DH parameters: " + Path("dh.pem"), kStatusSuccess, "",
         "Recognized group: ffdhe2048 (RFC 7919)"},
        {Path("rsa-trad.pem"), 3, "Loaded private key: " + Path("rsa-trad.pem"), kStatusSuccess, "", "Key Details"},
        {Path("ec-trad.pem"), 3, "Loaded private key: " + Path("ec-trad.pem"), kStatusSuccess, "", "Key Details"},
        {Path("dsakey.pem"), 12, "Load error: " + cannotRead + Path("dsakey.pem"), kStatusError,
         "Failed to load file: " + cannotRead + Path("dsakey.pem"), ""},
        {Path("enc.pem"), 13, "Load error: " + wrongPassword + Path("enc.pem"), kStatusError,
         "Failed to load file: " + wrongPassword + Path("enc.pem"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.empty() ? "(empty path)" : c.path);
        // Start from a shown certificate, so a failed load has to take its view away.
        Load(Path("ec.pem"));
        ASSERT_TRUE(app.inspectedCert);
        app.inspectedKind = kBefore;
        app.statusText = "before";
        app.statusLevel = kStatusInfo;
        if (c.kind == kBefore) app.inspectedCert.reset();  // nothing to show with the old kind
        Load(c.path);
        EXPECT_EQ(app.inspectedKind, c.kind);
        if (c.status.empty()) {
            EXPECT_EQ(app.statusText, "before");
        } else {
            EXPECT_EQ(app.statusText.compare(0, c.status.size(), c.status), 0) << app.statusText;
        }
        EXPECT_EQ(app.statusLevel, c.status.empty() ? kStatusInfo : c.level);
        EXPECT_EQ(app.inspectError.compare(0, c.errorLine.size(), c.errorLine), 0) << app.inspectError;
        EXPECT_EQ(app.inspectError.empty(), c.errorLine.empty()) << app.inspectError;
        EXPECT_EQ(static_cast<bool>(app.inspectedCert), c.kind == 1 && c.errorLine.empty());
        EXPECT_EQ(Contains(log_, "SHA-256 FP:"), c.view == "SHA-256 FP:");
        if (!c.view.empty()) {
            EXPECT_TRUE(Contains(log_, c.view)) << c.view;
        }
        // A failed public key ends the area with its ERROR: line; every other view leaves the fallback out.
        EXPECT_EQ(Contains(log_, kFallback), c.view.empty());
        if (!c.errorLine.empty()) {
            EXPECT_TRUE(Contains(log_, app.inspectError));
        }
    }
}

TEST_F(InspectTabTest, TypedPathLoads) {
    ASSERT_TRUE(ui_.ReplaceText("File", Path("ec.pem")));
    EXPECT_EQ(std::string(app.inspectFilePath), Path("ec.pem"));
    ASSERT_TRUE(ui_.Click("Load"));
    EXPECT_EQ(app.inspectedKind, kFileCertificate);
    EXPECT_TRUE(app.inspectedCert);
}

TEST_F(InspectTabTest, CertificateViewShowsEveryPart) {
    Load(Path("pss.pem"));
    ASSERT_TRUE(app.inspectedCert);
    const CertInfo& c = *app.inspectedCert;
    OpenAllNodes();
    for (const std::string& line : {
             "Subject: " + c.subject,
             "Issuer: " + c.issuer,
             "Validity: " + c.validity,
             "SHA-256 FP: " + c.fingerprint,
             std::string("Signature: RSA-PSS (SHA256, MGF1-SHA256, salt=32)"),
             std::string("Copy JSON"),
             std::string("Export JSON"),
             std::string("Certificate Details"),
             std::string("commonName = pss"),
             "Serial Number: " + c.serial + " (" + SerialHexToDecimal(c.serial) + ")",
             std::string("Version: 3"),
             std::string("Algorithm: RSASSA-PSS"),
             std::string("Digest:    SHA256"),
             std::string("Signer Key: RSASSA-PSS"),
             std::string("RSA-PSS:"),
             std::string("MGF1 Digest: SHA256"),
             std::string("Salt Length: 32"),
             std::string("Not Before: "),
             std::string("Not After:  "),
             std::string("Algorithm: rsaEncryption"),
             std::string("Key Size:   1024 bits"),
             std::string("X509v3 Subject Key Identifier: "),
             std::string("Raw DER/Hex"),
             std::string("00000000: 30 82"),
         }) {
        EXPECT_TRUE(Contains(log_, line)) << line;
    }
    EXPECT_FALSE(Contains(log_, kFallback));
    EXPECT_FALSE(Contains(log_, "Warnings"));
    EXPECT_FALSE(Contains(log_, "(note: differs from outer)"));

    // The tooltip of the signature line.
    ui_.MoveMouse(ui_.WidgetCenter("Signature:"));
    ui_.Frames(2);
    for (const char* line :
         {"Algorithm OID (outer): RSASSA-PSS", "TBSCertificate OID:   RSASSA-PSS", "Signer Key:        RSASSA-PSS",
          "Digest:            SHA256", "RSA-PSS details:", "  MGF1 digest: SHA256", "  Salt length: 32"}) {
        EXPECT_TRUE(Contains(log_, line)) << line;
    }
}

TEST_F(InspectTabTest, WarningsNodeAndEmptyRecord) {
    Load(Path("sha1.pem"));
    ASSERT_TRUE(app.inspectedCert);
    OpenAllNodes();
    EXPECT_TRUE(Contains(log_, "Warnings"));
    EXPECT_TRUE(Contains(log_, "This certificate is signed with SHA-1 (deprecated)."));

    // A record with nothing in it still draws a balanced view.
    auto empty = std::make_shared<CertInfo>();
    empty->warnings = {"one", "two"};
    empty->tbsSigAlg = "ED448";
    empty->signature.isPss = true;
    app.inspectedCert = empty;
    app.inspectedKind = kFileCertificate;
    ui_.Frames(2);  // the nodes opened above stay open
    EXPECT_TRUE(Contains(log_, "<empty>"));
    EXPECT_TRUE(Contains(log_, "TBSCertificate signature OID: ED448 (note: differs from outer)"));
    EXPECT_TRUE(Contains(log_, "Salt Length: (default)"));
    ui_.MoveMouse(ui_.WidgetCenter("Signature:"));
    ui_.Frames(2);
    EXPECT_TRUE(Contains(log_, "Algorithm OID (outer): (unknown)"));
    EXPECT_TRUE(Contains(log_, "  MGF1 digest: (default)"));
}

// A value longer than ImGui's format buffer (3,073 bytes) is drawn whole, in the certificate view as elsewhere.
TEST_F(InspectTabTest, LongValuesAreNotCut) {
    auto cert = std::make_shared<CertInfo>();
    std::string san;
    while (san.size() < 5000) san += "DNS:host" + std::to_string(san.size()) + ".example, ";
    san += "DNS:last.example";
    cert->extensions = {{"X509v3 Subject Alternative Name", san}};
    cert->warnings = {std::string(4000, 'w') + "end"};
    app.inspectedCert = cert;
    app.inspectedKind = kFileCertificate;
    ui_.Frames(2);
    OpenAllNodes();
    EXPECT_TRUE(Contains(log_, "X509v3 Subject Alternative Name: " + san));
    EXPECT_TRUE(Contains(log_, cert->warnings[0]));
}

TEST_F(InspectTabTest, RequestViewShowsEveryPart) {
    WriteTestFile(Path("view.cnf"),
                  "oid_section = oids\n[oids]\nprivAttr = 1.3.6.1.4.1.55555.1\n"
                  "[req]\nprompt = no\ndistinguished_name = dn\nattributes = attrs\nreq_extensions = ext\n"
                  "[dn]\nCN = %s%n%s\n[attrs]\nchallengePassword = secret1\nunstructuredName = Example Unit\n"
                  "privAttr = private value\n[ext]\nsubjectAltName = DNS:view.example\n");
    RunOpenssl("req -new -key " + ShellQuote(Path("rsa.key")) + " -config " + ShellQuote(Path("view.cnf")) + " -out " +
               ShellQuote(Path("view.csr")));
    UseTallWindow();
    Load(Path("view.csr"));
    ASSERT_TRUE(app.inspectedCsr);
    const CsrInfo& c = *app.inspectedCsr;
    OpenCsrNodes();
    for (const std::string& line : {
             std::string("CSR Details"),
             std::string("commonName = %s%n%s"),
             std::string("Version: 0"),
             std::string("Signature Algorithm: sha256WithRSAEncryption"),
             std::string("Signature OID: 1.2.840.113549.1.1.11"),
             "Signature (hex): " + c.SignatureHex(),
             std::string("Signature Length: 1024 bits (128 bytes)"),
             std::string("Signature: VALID"),
             std::string("Public Key: RSA, 1024 bits"),
             std::string("RSA Exponent: 65537"),
             "RSA Modulus (hex): " + c.rsaModulus,
             "SPKI Fingerprint: " + c.spkiFingerprint,
             std::string("unstructuredName = Example Unit"),
             std::string("[OID: 1.2.840.113549.1.9.2]"),
             std::string("OID: 1.3.6.1.4.1.55555.1"),
             std::string("  Value: private value"),
             std::string("  Type: UTF8String"),
             std::string("  DER: 0C:0D:70:72"),
             std::string("X509v3 Subject Alternative Name [X509v3 Subject Alternative Name]: DNS:view.example"),
             std::string("Challenge Password: secret1"),
             "Fingerprint (SHA256): " + c.fingerprint,
             std::string("Signature DER (128 bytes)"),
             std::string("00000000: 30 82"),
             std::string("-----BEGIN CERTIFICATE REQUEST-----"),
             std::string("RSA key size is less than 2048 bits (not secure)."),
             std::string("CSR contains unknown or unsupported attributes."),
         }) {
        EXPECT_TRUE(Contains(log_, line)) << line;
    }
    EXPECT_FALSE(Contains(log_, "Signature Params:"));
    EXPECT_FALSE(Contains(log_, kFallback));

    // An invalid signature names its reason; a signature too long for a printf bullet is drawn whole.
    auto bad = std::make_shared<CsrInfo>(c);
    bad->signatureValid = false;
    bad->signatureError = "CSR signature invalid: reason";
    bad->signature.assign(1100, 0xAB);
    app.inspectedCsr = bad;
    ui_.Frames(2);
    EXPECT_TRUE(Contains(log_, "Signature: INVALID - CSR signature invalid: reason"));
    EXPECT_TRUE(Contains(log_, "Signature (hex): " + bad->SignatureHex()));
    bad->signatureError.clear();
    ui_.Frames(2);
    EXPECT_TRUE(Contains(log_, "Signature: INVALID\n"));
}

TEST_F(InspectTabTest, KeyViewEdgeCases) {
    UseTallWindow();
    Load(Path("rsa.key"));
    ASSERT_EQ(app.inspectedKind, kFilePrivateKey);
    OpenKeyNodes();
    EXPECT_TRUE(ui_.HasWidget("keyTree/RSA Details"));
    EXPECT_FALSE(ui_.HasWidget("keyTree/Elliptic Curve"));
    EXPECT_TRUE(ui_.HasWidget("keyTree/Private Key Base64"));
    for (const std::string& line :
         {std::string("Type: rsaEncryption"), std::string("Key Size: 1024 bits"), std::string("Format: PEM"),
          std::string("PEM Type: PRIVATE KEY"), std::string("PEM Header: -----BEGIN PRIVATE KEY-----"),
          std::string("Is Public Key: YES"), std::string("Is Private Key: YES"), std::string("Encrypted: NO"),
          "SHA256 Fingerprint: " + app.inspectedKey->sha256Fingerprint, std::string("Provider: default"),
          std::string("Exponent: 010001"), "Modulus: " + app.inspectedKey->rsaModulus, std::string("exponent: 010001"),
          std::string("Base64:"), std::string("0:d=0  hl=4"), std::string("-----BEGIN PUBLIC KEY-----")}) {
        EXPECT_TRUE(Contains(log_, line)) << line;
    }
    EXPECT_FALSE(Contains(log_, "Curve:"));

    // EC: the curve node only with coordinates.
    Load(Path("ec.key"));
    OpenKeyNodes();
    EXPECT_TRUE(ui_.HasWidget("keyTree/Elliptic Curve"));
    EXPECT_FALSE(ui_.HasWidget("keyTree/RSA Details"));
    EXPECT_TRUE(Contains(log_, "Curve OID: 1.2.840.10045.3.1.7"));
    EXPECT_TRUE(Contains(log_, "X: " + BytesToHex(app.inspectedKey->ecX)));
    auto noPoint = std::make_shared<KeyInfo>(*app.inspectedKey);
    noPoint->ecX.clear();
    noPoint->ecY.clear();
    app.inspectedKey = noPoint;
    ui_.Frames(2);
    EXPECT_FALSE(ui_.HasWidget("keyTree/Elliptic Curve"));

    // A public key: its SubjectPublicKeyInfo Base64 is not labelled private.
    Load(Path("pub.pem"));
    OpenKeyNodes();
    EXPECT_TRUE(ui_.HasWidget("keyTree/Public Key (SPKI) Base64"));
    EXPECT_FALSE(ui_.HasWidget("keyTree/Private Key Base64"));
    EXPECT_TRUE(Contains(log_, "Is Private Key: NO"));
    EXPECT_TRUE(Contains(log_, app.inspectedKey->privateBase64));

    // A record that failed shows only its red ERROR: line.
    auto failed = std::make_shared<KeyInfo>();
    failed->valid = false;
    failed->error = "it failed %s%n";
    app.inspectedKey = failed;
    app.inspectedKind = kFilePrivateKey;
    ui_.Frames(2);
    EXPECT_TRUE(Contains(log_, "ERROR: it failed %s%n"));
    EXPECT_FALSE(Contains(log_, "Key Details"));
    EXPECT_FALSE(Contains(log_, kFallback));
}

TEST_F(InspectTabTest, FailedPublicKeyShowsThePanel) {
    WriteTestFile(Path("bad.pub"), "-----BEGIN PUBLIC KEY-----\nAAAAAAAA\n-----END PUBLIC KEY-----\n");
    Load(Path("bad.pub"));
    EXPECT_EQ(app.inspectedKind, kFilePublicKey);
    ASSERT_TRUE(app.inspectedKey);
    EXPECT_EQ(app.inspectedKey->pemType, "PUBLIC KEY");
    EXPECT_EQ(app.inspectError, "Failed to load file: Not a valid public key or unsupported format.");
    EXPECT_TRUE(Contains(log_, "Failed to load file: Not a valid public key or unsupported format.\n"));
    EXPECT_TRUE(Contains(log_, "ERROR: Not a valid public key or unsupported format."));
    EXPECT_FALSE(Contains(log_, kFallback));
    // The password field is offered once a key record exists.
    EXPECT_TRUE(ui_.HasWidget("PKCS#8/PEM Password"));
}

// Load, type the password into the field that appears, load again.
TEST_F(InspectTabTest, PasswordRoundTrip) {
    RunOpenssl("pkey -in " + ShellQuote(Path("ec.key")) + " -aes256 -passout pass:secret -out " +
               ShellQuote(Path("locked.key")));
    EXPECT_FALSE(ui_.HasWidget("PKCS#8/PEM Password"));
    Load(Path("locked.key"));
    EXPECT_EQ(app.inspectedKind, kFileEncryptedPrivateKey);
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_TRUE(Contains(app.statusText, "Wrong password"));
    ASSERT_TRUE(ui_.HasWidget("PKCS#8/PEM Password"));
    ASSERT_TRUE(ui_.ReplaceText("PKCS#8/PEM Password", "secret"));
    EXPECT_EQ(std::string(app.inspectPkcs8Password), "secret");
    EXPECT_FALSE(Contains(log_, "secret"));  // masked
    ASSERT_TRUE(ui_.Click("Load"));
    EXPECT_EQ(app.inspectedKind, kFilePrivateKey);
    EXPECT_EQ(app.statusText, "Loaded private key: " + Path("locked.key"));
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_EQ(app.inspectError, "");
    EXPECT_TRUE(app.inspectedKey->encrypted);
}

// An ERROR: line ends the result area only: the later tabs, the prompt and the status bar still draw.
TEST_F(InspectTabTest, ErrorLineLeavesTheRestOfTheWindow) {
    UiHarness window;
    window.Frames(2);
    ASSERT_TRUE(window.Click("Inspect"));
    WriteTestFile(Path("broken.pub"), "nothing\n");
    CopyBounded(app.inspectFilePath, Path("broken.pub"));
    ASSERT_TRUE(window.Click("Load"));
    EXPECT_EQ(app.inspectedKind, kFilePublicKey);
    RequestConfirmation("still here?", "Yes", "No", [] {});
    window.Frames(2);
    EXPECT_TRUE(window.HasWidget("About"));
    EXPECT_TRUE(window.PopupOpen(kConfirmPopupName));
    EXPECT_TRUE(window.HasWidget("Yes"));
    ImGuiWindow* bar = ImGui::FindWindowByName("##GlobalStatusBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->LastFrameActive, ImGui::GetFrameCount());
    ASSERT_TRUE(window.Click("No"));
}

// Certificate and path text reach ImGui only as "%s" arguments.
TEST_F(InspectTabTest, FormatCharactersAreDrawnLiterally) {
    std::string path = Path("100%s%n.crt");
    certfix::MakeSelfSigned(path, Path("ec.key"), "/CN=%s%s%s%n");
    Load(path);
    ASSERT_TRUE(app.inspectedCert);
    EXPECT_EQ(app.statusText, "Loaded certificate: " + path);
    OpenAllNodes();
    EXPECT_TRUE(Contains(log_, "Subject: CN=%s%s%s%n"));
    EXPECT_TRUE(Contains(log_, "commonName = %s%s%s%n"));
    Load(Path("gone%n%s.crt"));
    EXPECT_TRUE(Contains(log_, "File not found: " + Path("gone%n%s.crt")));
}

TEST_F(InspectTabTest, CopyJson) {
    Load(Path("ec.pem"));
    ASSERT_TRUE(app.inspectedCert);
    ASSERT_TRUE(ui_.Click("Copy JSON"));
    EXPECT_EQ(clipboard_, app.inspectedCert->ToJson());
    EXPECT_EQ(app.statusText, "Certificate JSON copied to clipboard.");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);

    // Bytes that are no UTF-8 are replaced and the user is told so.
    auto bad = std::make_shared<CertInfo>();
    bad->extensions = {{"Netscape Comment", "caf\xE9"}};
    app.inspectedCert = bad;
    ui_.Frames(2);
    ASSERT_TRUE(ui_.Click("Copy JSON"));
    EXPECT_TRUE(Contains(clipboard_, "caf\xEF\xBF\xBD"));
    EXPECT_EQ(app.statusText, "Certificate JSON copied to clipboard (invalid UTF-8 replaced).");
    EXPECT_EQ(app.statusLevel, kStatusWarning);
}

TEST_F(InspectTabTest, ExportJsonAsksBeforeReplacingAndReportsFailures) {
    TempDir out;
    std::string cert = out / "export.crt";
    WriteTestFile(cert, ReadTestFile(Path("ec.pem")));
    std::string target = cert + ".json";
    Load(cert);
    ASSERT_TRUE(app.inspectedCert);
    const std::string json = app.inspectedCert->ToJson();

    ASSERT_TRUE(ui_.Click("Export JSON"));
    EXPECT_EQ(ReadTestFile(target), json);
    EXPECT_EQ(app.statusText, "Certificate JSON exported.");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);

    // An existing file is replaced only after "Yes".
    WriteTestFile(target, "older");
    app.statusText.clear();
    ASSERT_TRUE(ui_.Click("Export JSON"));
    EXPECT_TRUE(ui_.PopupOpen(kConfirmPopupName));
    ASSERT_TRUE(ui_.Click("No"));
    EXPECT_EQ(ReadTestFile(target), "older");
    EXPECT_EQ(app.statusText, "");
    ASSERT_TRUE(ui_.Click("Export JSON"));
    ASSERT_TRUE(ui_.Click("Yes"));
    EXPECT_EQ(ReadTestFile(target), json);
    EXPECT_EQ(app.statusText, "Certificate JSON exported.");

    // A write that cannot be made is never reported as an export: a folder in the way...
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_TRUE(ui_.Click("Export JSON"));
    ASSERT_TRUE(ui_.Click("Yes"));
    EXPECT_EQ(app.statusText, "Failed to write: " + target);
    EXPECT_EQ(app.statusLevel, kStatusError);

    // ...or a folder that cannot be written (root writes anywhere).
    if (::geteuid() != 0) {
        std::string locked = out / "locked";
        ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
        WriteTestFile(locked + "/c.crt", ReadTestFile(Path("ec.pem")));
        Load(locked + "/c.crt");
        ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
        ASSERT_TRUE(ui_.Click("Export JSON"));
        EXPECT_EQ(app.statusText, "Failed to write: " + locked + "/c.crt.json");
        EXPECT_EQ(app.statusLevel, kStatusError);
        ::chmod(locked.c_str(), 0700);
    }
}

TEST_F(InspectTabTest, ChooserOnlyFillsTheFieldWithTheExactPath) {
    TempDir folder;
    // An extension-less file and a folder path longer than the 260 bytes of the Windows field.
    std::string deep = folder.path();
    while (deep.size() < 300) {
        deep += "/a-rather-long-folder-name";
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    WriteTestFile(deep + "/mycert", ReadTestFile(Path("ec.pem")));
    WriteTestFile(deep + "/other.crt", "x");
    ScopedChdir cwd(deep);

    ASSERT_TRUE(ui_.Click("Browse..."));
    EXPECT_TRUE(FileChooser::Instance().IsOpened(kInspectFileDlgKey));
    ASSERT_TRUE(ui_.Click("FileChooser/mycert"));
    ASSERT_TRUE(ui_.Click("FileChooser/OK"));
    EXPECT_FALSE(FileChooser::Instance().IsOpened(kInspectFileDlgKey));
    const std::string expected = deep + "/mycert";
    EXPECT_EQ(std::string(app.inspectFilePath), expected);
    // Nothing is loaded until "Load".
    EXPECT_EQ(app.inspectedKind, 0);
    EXPECT_FALSE(app.inspectedCert);
    EXPECT_TRUE(Contains(log_, kFallback));

    ASSERT_TRUE(ui_.Click("Load"));
    EXPECT_EQ(app.inspectedKind, kFileCertificate);
    ASSERT_TRUE(app.inspectedCert);
    EXPECT_EQ(app.statusText, "Loaded certificate: " + expected);

    // Cancel changes nothing.
    ASSERT_TRUE(ui_.Click("Browse..."));
    ASSERT_TRUE(ui_.Click("FileChooser/other.crt"));
    ASSERT_TRUE(ui_.Click("FileChooser/Cancel"));
    EXPECT_EQ(std::string(app.inspectFilePath), expected);
}

// Through the real window: the tab sits in the tab bar and its chooser is drawn once a frame.
TEST_F(InspectTabTest, InMainWindow) {
    UiHarness window;
    window.Frames(2);
    ASSERT_TRUE(window.Click("Inspect"));
    EXPECT_EQ(app.statusText, "Inspect");
    CopyBounded(app.inspectFilePath, Path("ec.pem"));
    ASSERT_TRUE(window.Click("Load"));
    EXPECT_EQ(app.statusText, "Loaded certificate: " + Path("ec.pem"));
    ASSERT_TRUE(window.Click("Browse..."));
    window.Frames(3);
    EXPECT_TRUE(FileChooser::Instance().IsOpened(kInspectFileDlgKey));
    ASSERT_TRUE(window.Click("FileChooser/Cancel"));
    EXPECT_FALSE(FileChooser::Instance().IsOpened(kInspectFileDlgKey));
}

// ---- PKCS#12 and DH parameter views ----

class InspectPkcs12DhViewTest : public InspectTabTest {
protected:
    static void SetUpTestSuite() {
        InspectTabTest::SetUpTestSuite();
        const TempDir& d = *dir_;
        certfix::MakeSelfSigned(d / "twin.pem", d / "rsa.key", "/O=Example/CN=view.example");
        const std::string base =
            "pkcs12 -export -in " + ShellQuote(d / "ec.pem") + " -inkey " + ShellQuote(d / "ec.key");
        RunOpenssl(base + " -passout pass:x -out " + ShellQuote(d / "bundle.p12"));
        RunOpenssl(base + " -passout pass:x -certfile " + ShellQuote(d / "twin.pem") + " -out " +
                   ShellQuote(d / "twins.p12"));
        RunOpenssl(base + " -passout pass:x -keypbe NONE -certpbe NONE -out " + ShellQuote(d / "plain.p12"));
        RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " + ShellQuote(d / "dh.pem"));
    }
    // A frame like LoggedFrame in which the tab must leave ImGui's colour, ID and tree stacks as it found them.
    void ExpectBalancedFrame() {
        ui_.Frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1580, 980));
            ImGui::Begin("Inspect test window", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ImGuiContext& g = *ImGui::GetCurrentContext();
            const int colors = g.ColorStack.Size;
            const int ids = g.CurrentWindow->IDStack.Size;
            const int depth = g.CurrentWindow->DC.TreeDepth;
            DrawInspectTab();
            EXPECT_EQ(g.ColorStack.Size, colors);
            EXPECT_EQ(g.CurrentWindow->IDStack.Size, ids);
            EXPECT_EQ(g.CurrentWindow->DC.TreeDepth, depth);
            ImGui::End();
            DrawConfirmationPrompt();
        });
    }
    void OpenNodes(std::initializer_list<const char*> labels) {
        for (const char* label : labels) {
            ASSERT_TRUE(ui_.HasWidget(label)) << label;
            ui_.Click(label);
        }
        ui_.Frames(2);
    }
};

TEST_F(InspectPkcs12DhViewTest, PasswordTypedAfterTheFirstLoadOpensTheFile) {
    Load(Path("bundle.p12"));
    ASSERT_TRUE(app.inspectedPkcs12);
    EXPECT_TRUE(app.inspectError.empty());
    EXPECT_TRUE(Contains(log_, "PFX Details"));
    EXPECT_TRUE(Contains(log_, "Version: 3"));
    EXPECT_TRUE(Contains(log_, "AuthSafe Count: 2"));
    EXPECT_TRUE(Contains(log_, "MAC Algorithm: 2.16.840.1.101.3.4.2.1"));
    EXPECT_TRUE(Contains(log_, "MAC Valid: No"));
    EXPECT_TRUE(Contains(log_, "MAC Iteration: 2048"));
    EXPECT_FALSE(Contains(log_, "Certificate #1"));
    EXPECT_FALSE(Contains(log_, kFallback));
    OpenNodes({"pfxTree/Warnings"});
    EXPECT_TRUE(Contains(log_, "Failed to unpack an encrypted PKCS#7 bag (wrong password?)"));
    EXPECT_TRUE(Contains(log_, "Failed to decrypt key bag (wrong password?)"));

    ASSERT_TRUE(ui_.HasWidget("PFX (PKCS#12) Password"));
    ASSERT_TRUE(ui_.ReplaceText("PFX (PKCS#12) Password", "x"));
    EXPECT_STREQ(app.inspectPfxPassword, "x");
    EXPECT_FALSE(Contains(log_, "PFX (PKCS#12) Password: x"));  // masked
    ASSERT_TRUE(ui_.Click("Load"));
    EXPECT_EQ(app.statusText, "Loaded PKCS#12 file: " + Path("bundle.p12"));
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_TRUE(Contains(log_, "MAC Valid: Yes"));
    EXPECT_FALSE(ui_.HasWidget("pfxTree/Warnings"));
    OpenNodes({"pfxTree/Certificates", "pfxTree/Private Keys"});
    EXPECT_TRUE(Contains(log_, "Certificate #1"));
    EXPECT_TRUE(Contains(log_, "Key #1"));
    OpenNodes({"pfxTree/Certificate #1", "pfxTree/Key #1"});
    const Pkcs12Info& p12 = *app.inspectedPkcs12;
    ASSERT_EQ(p12.certificates.size(), 1u);
    for (const std::string& line :
         {"Subject: " + p12.certificates[0].subject, "Serial: " + p12.certificates[0].serial,
          "Fingerprint (SHA256): " + p12.certificates[0].sha256Fingerprint, std::string("Encrypted: Yes"),
          std::string("Cipher: 2.16.840.1.101.3.4.1.42"), std::string("PRF Algorithm: 1.2.840.113549.2.9"),
          std::string("Iteration Count: 2048")}) {
        EXPECT_TRUE(Contains(log_, line)) << line;
    }
    // Fields no inspection fills never show.
    for (const char* line :
         {"Thumbprint (SHA1)", "Not Before", "Key Algorithm", "AuthSafes", "CRLs", "Secret Bags", "Other Attributes"}) {
        EXPECT_FALSE(Contains(log_, line)) << line;
    }
    OpenNodes({"pfxTree/Certificate #1/PEM", "pfxTree/Key #1/PEM"});
    EXPECT_TRUE(Contains(log_, "-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(Contains(log_, "-----BEGIN PRIVATE KEY-----"));
    ExpectBalancedFrame();
}

// What is typed here reads the inspected files only: the Certificate form's passwords, which generated files
// get, and a profile saved afterwards stay as they were.
TEST_F(InspectPkcs12DhViewTest, PasswordsTypedHereLeaveTheFormAndTheProfile) {
    ScopedSecretStore store;
    CopyBounded(app.pfxPassword, "form-pfx");
    CopyBounded(app.pkcs8Password, "form-pkcs8");
    app.rememberPfxPassword = app.rememberPkcs8Password = true;
    // A saved profile as a comparable value: no timestamp, the protected passwords opened.
    auto savedProfile = [](const std::string& path) {
        SaveProfile(path);
        nlohmann::json saved = nlohmann::json::parse(ReadTestFile(path));
        saved.erase("timestamp");
        for (auto& [key, value] : saved.items())
            if (key.size() > 3 && key.compare(key.size() - 3, 3, "Enc") == 0)
                value = UnprotectPassword(value.get<std::string>());
        return saved;
    };
    const nlohmann::json before = savedProfile(Path("before.json"));
    ASSERT_EQ(before.value("pfxPasswordEnc", ""), "form-pfx");
    ASSERT_EQ(before.value("pkcs8PassEnc", ""), "form-pkcs8");

    RunOpenssl("pkey -in " + ShellQuote(Path("ec.key")) + " -aes256 -passout pass:key-secret -out " +
               ShellQuote(Path("locked-here.key")));
    Load(Path("locked-here.key"));
    ASSERT_TRUE(ui_.ReplaceText("PKCS#8/PEM Password", "key-secret"));
    ASSERT_TRUE(ui_.Click("Load"));
    EXPECT_EQ(app.statusText, "Loaded private key: " + Path("locked-here.key"));
    Load(Path("bundle.p12"));
    ASSERT_TRUE(ui_.ReplaceText("PFX (PKCS#12) Password", "x"));
    ASSERT_TRUE(ui_.Click("Load"));
    ASSERT_TRUE(app.inspectedPkcs12);
    EXPECT_TRUE(app.inspectedPkcs12->macValid);

    EXPECT_STREQ(app.inspectPkcs8Password, "key-secret");
    EXPECT_STREQ(app.inspectPfxPassword, "x");
    EXPECT_STREQ(app.pkcs8Password, "form-pkcs8");
    EXPECT_STREQ(app.pfxPassword, "form-pfx");
    EXPECT_EQ(savedProfile(Path("after.json")), before);
    EXPECT_EQ(ReadTestFile(Path("after.json")).find("key-secret"), std::string::npos);
}

// A MAC that does not verify loads the file as it can be read, with a warning in the status line; a right
// password, or a file without a MAC, loads at success level.
TEST_F(InspectPkcs12DhViewTest, MacThatDoesNotVerifyWarns) {
    RunOpenssl("pkcs12 -export -in " + ShellQuote(Path("ec.pem")) + " -inkey " + ShellQuote(Path("ec.key")) +
               " -passout pass: -keypbe NONE -certpbe NONE -nomac -out " + ShellQuote(Path("nomac.p12")));
    struct Case {
        const char* file;
        const char* password;
        const char* statusTail;
        int level;
    };
    const Case cases[] = {
        {"bundle.p12", "", " - MAC did not verify (a wrong password is the usual cause).", kStatusWarning},
        {"bundle.p12", "wrong", " - MAC did not verify (a wrong password is the usual cause).", kStatusWarning},
        {"bundle.p12", "x", "", kStatusSuccess},
        {"nomac.p12", "", "", kStatusSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with '" + c.password + "'");
        CopyBounded(app.inspectPfxPassword, c.password);
        Load(Path(c.file));
        EXPECT_EQ(app.statusText, "Loaded PKCS#12 file: " + Path(c.file) + c.statusTail);
        EXPECT_EQ(app.statusLevel, c.level);
        EXPECT_TRUE(app.inspectError.empty());
        EXPECT_TRUE(Contains(log_, "PFX Details"));
        EXPECT_TRUE(Contains(log_, c.level == kStatusWarning ? "MAC Valid: No" : "Certificate"));
    }
}

// A MAC try skipped under the work bound shows why in place of "MAC Valid: No": at 1,250,001 SHA3-256 iterations
// (four units each) the empty field's second try, with the null password a file made without one takes, would pass
// the bound.
TEST_F(InspectPkcs12DhViewTest, SkippedMacTryIsShownAsNotChecked) {
    {
        FilePtr keyFile(std::fopen(Path("ec.key").c_str(), "rb"));
        FilePtr certFile(std::fopen(Path("ec.pem").c_str(), "rb"));
        ASSERT_TRUE(keyFile && certFile);
        EvpPkeyPtr key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
        X509Ptr cert(PEM_read_X509(certFile.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(key && cert);
        Pkcs12Ptr p12(PKCS12_create(nullptr, nullptr, key.get(), cert.get(), nullptr, 0, 0, 0, -1, 0));
        ASSERT_TRUE(p12);
        ASSERT_EQ(PKCS12_set_mac(p12.get(), nullptr, 0, nullptr, 0, 1250001, EVP_sha3_256()), 1);
        FilePtr out(std::fopen(Path("null-mac.p12").c_str(), "wb"));
        ASSERT_TRUE(out && i2d_PKCS12_fp(out.get(), p12.get()) == 1);
    }
    struct Case {
        std::string path;
        const char* password;
        const char* shown;
    };
    const Case cases[] = {
        {Path("null-mac.p12"), "",
         "MAC not checked: iteration count too large to try the absent password after the empty one (MAC iteration "
         "count 1250001 is above the limit of 1249999 for SHA3-256)."},
        {std::string(CERTAVO_SOURCE_DIR) + "/tests/fixtures/pkcs12/iterations_max.p12", "pw",
         "MAC not checked: iteration count too large (MAC iteration count 2147483647 is above the limit of "
         "10000000)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CopyBounded(app.inspectPfxPassword, c.password);
        Load(c.path);
        ASSERT_TRUE(app.inspectedPkcs12);
        EXPECT_EQ(app.statusText, "Loaded PKCS#12 file: " + c.path);
        // The Warnings node, closed, logs nothing: the line is the MAC's own.
        EXPECT_TRUE(ui_.HasWidget("pfxTree/Warnings"));
        EXPECT_TRUE(Contains(log_, c.shown));
        EXPECT_FALSE(Contains(log_, "MAC Valid:"));
    }
}

TEST_F(InspectPkcs12DhViewTest, EntriesOpenSeparatelyAndPlainKeysShowNoAlgorithm) {
    CopyBounded(app.inspectPfxPassword, "x");
    Load(Path("twins.p12"));
    ASSERT_TRUE(app.inspectedPkcs12);
    ASSERT_EQ(app.inspectedPkcs12->certificates.size(), 2u);
    EXPECT_EQ(app.inspectedPkcs12->certificates[0].subject, app.inspectedPkcs12->certificates[1].subject);
    OpenNodes({"pfxTree/Certificates", "pfxTree/Certificate #2"});
    EXPECT_TRUE(ui_.HasWidget("pfxTree/Certificate #2/PEM"));
    EXPECT_FALSE(ui_.HasWidget("pfxTree/Certificate #1/PEM"));
    OpenNodes({"pfxTree/Certificate #1"});
    EXPECT_TRUE(ui_.HasWidget("pfxTree/Certificate #1/PEM"));
    EXPECT_TRUE(ui_.HasWidget("pfxTree/Certificate #2/PEM"));
    ExpectBalancedFrame();

    Load(Path("plain.p12"));
    ASSERT_TRUE(app.inspectedPkcs12);
    ASSERT_EQ(app.inspectedPkcs12->certificates.size(), 1u);
    OpenNodes({"pfxTree/Private Keys", "pfxTree/Key #1"});
    EXPECT_TRUE(Contains(log_, "Encrypted: No"));
    for (const char* line : {"Encryption Algorithm", "Cipher:", "KDF Algorithm", "Salt:", "IV:", "Iteration Count"})
        EXPECT_FALSE(Contains(log_, line)) << line;
    EXPECT_TRUE(ui_.HasWidget("pfxTree/Key #1/PEM"));
}

TEST_F(InspectPkcs12DhViewTest, FailedLoadShowsOnlyTheErrorLine) {
    WriteTestFile(Path("text.p12"), "not a PFX\n");
    Load(Path("text.p12"));
    EXPECT_EQ(app.inspectedKind, kFilePkcs12);
    EXPECT_EQ(app.statusText, "Load error: Invalid or corrupt PKCS#12 file.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_EQ(app.inspectError, "Failed to load file: Invalid or corrupt PKCS#12 file.");
    EXPECT_FALSE(Contains(log_, "PFX Details"));
    EXPECT_TRUE(Contains(log_, kFallback));
    // The record stays, so the password field is there for the next try.
    EXPECT_TRUE(ui_.HasWidget("PFX (PKCS#12) Password"));

    WriteTestFile(Path("bad-dh.pem"), "-----BEGIN DH PARAMETERS-----\nAAAA\n-----END DH PARAMETERS-----\n");
    Load(Path("bad-dh.pem"));
    EXPECT_EQ(app.inspectedKind, kFileDhParameters);
    EXPECT_EQ(app.statusText, "Load error: File is not a valid DH parameter file (OpenSSL 3.x+)");
    EXPECT_EQ(app.inspectError, "Failed to load file: File is not a valid DH parameter file (OpenSSL 3.x+)");
    EXPECT_FALSE(Contains(log_, "Bit length"));
}

TEST_F(InspectPkcs12DhViewTest, DhView) {
    Load(Path("dh.pem"));
    ASSERT_TRUE(app.inspectedDhParams);
    const DhParamsInfo loaded = *app.inspectedDhParams;
    for (const std::string& line :
         {std::string("Bit length: 2048"), "Prime (p): " + loaded.p, std::string("Generator (g): 02"),
          "Subgroup order (q): " + loaded.q, std::string("Provider: default"),
          std::string("Recognized group: ffdhe2048 (RFC 7919)"), std::string("Is safe prime group: YES")}) {
        EXPECT_TRUE(Contains(log_, line)) << line;
    }
    EXPECT_FALSE(Contains(log_, "Seed"));
    OpenNodes({"dhTree/Warnings"});
    EXPECT_TRUE(Contains(log_, "Prime length is less than 3072 bits (acceptable but not strong)."));
    ExpectBalancedFrame();

    // Records the inspector can give but no fixture here does: each line shows exactly when its field is set.
    struct Case {
        const char* name;
        DhParamsInfo record;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    DhParamsInfo plain;
    plain.ok = true;
    plain.primeBits = 1024;
    plain.p = "C0FFEE";
    plain.g = "02";
    DhParamsInfo x942 = plain;
    x942.q = "AB";
    x942.seed = "5EED";
    x942.counter = 0;
    x942.validGroup = true;
    DhParamsInfo unnamed = plain;
    unnamed.groupName = "ffdhe2048 (RFC 7919)";  // a name without the flag is not a match
    DhParamsInfo failed;
    failed.error = "File is not a valid DH parameter file (OpenSSL 3.x+)";
    const Case cases[] = {
        {"no q, seed or counter", plain, {"Is safe prime group: NO"}, {"Subgroup order", "Seed", "Recognized group"}},
        {"X9.42", x942, {"Subgroup order (q): AB", "Seed: 5EED", "Seed counter: 0", "Is safe prime group: YES"}, {}},
        {"name without match", unnamed, {"Bit length: 1024"}, {"Recognized group"}},
        {"failed",
         failed,
         {"ERROR: File is not a valid DH parameter file (OpenSSL 3.x+)"},
         {"Bit length", "Is safe prime group", kFallback}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.inspectedDhParams = std::make_shared<DhParamsInfo>(c.record);
        ui_.Frames(2);
        for (const std::string& line : c.shown) EXPECT_TRUE(Contains(log_, line)) << line;
        for (const std::string& line : c.hidden) EXPECT_FALSE(Contains(log_, line)) << line;
        ExpectBalancedFrame();
    }
}

// Every list of the record drawn at once, the declared ones included, and values past ImGui's format buffer.
// Past 2048 bits an unnamed group is not checked: the row says so instead of a NO that no check gave.
TEST_F(InspectPkcs12DhViewTest, UncheckedParametersAreShownAsNotChecked) {
    RunOpenssl("genpkey -genparam -algorithm DHX -pkeyopt dh_paramgen_prime_len:2048 -out " +
               ShellQuote(Path("dhx2048.pem")));
    struct Case {
        std::string path;
        const char* shown;
    };
    const Case cases[] = {
        {std::string(CERTAVO_SOURCE_DIR) + "/tests/fixtures/dh/dhx3072.pem", "Is safe prime group: not checked"},
        {Path("dhx2048.pem"), "Is safe prime group: YES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Load(c.path);
        ASSERT_TRUE(app.inspectedDhParams);
        EXPECT_TRUE(Contains(log_, c.shown));
        EXPECT_FALSE(Contains(log_, "Is safe prime group: NO"));
    }
}

TEST_F(InspectPkcs12DhViewTest, EveryPkcs12ListDrawsBalanced) {
    auto p12 = std::make_shared<Pkcs12Info>();
    p12->version = 3;
    p12->authSafes.resize(2);
    p12->authSafes[0].encrypted = true;
    p12->authSafes[0].iterations = 7;
    Pkcs12CertEntry cert;
    cert.subject = "/CN=" + std::string(4000, 's') + "end";
    cert.subjectAltNames = {"DNS:a.example"};
    cert.notBefore = "Jan  2 03:04:05 2026 GMT";
    p12->certificates = {cert, cert};
    p12->keys.resize(1);
    p12->crls.resize(1);
    p12->crls[0].pem = "crl pem";
    p12->secretBags.resize(1);
    p12->secretBags[0].data = {0x01, 0x02};
    p12->otherBags[42] = {{0xAA}, {}};
    p12->warnings = {"%s%n literally"};
    app.inspectedPkcs12 = p12;
    app.inspectedKind = kFilePkcs12;
    ui_.Frames(2);
    OpenNodes({"pfxTree/AuthSafes", "pfxTree/Certificates", "pfxTree/Private Keys", "pfxTree/CRLs",
               "pfxTree/Secret Bags", "pfxTree/Other Attributes", "pfxTree/Warnings"});
    OpenNodes({"pfxTree/AuthSafe #1", "pfxTree/Certificate #2", "pfxTree/CRL #1", "pfxTree/SecretBag #1"});
    OpenNodes({"pfxTree/Certificate #2/Subject Alt Names", "pfxTree/SecretBag #1/Data (Hex)"});
    for (const std::string& line :
         {std::string("Encrypted: Yes"), std::string("Iteration Count: 7"), "Subject: " + cert.subject,
          std::string("DNS:a.example"), std::string("Not Before: "), std::string("Bag NID: 42"),
          std::string("00000000: aa"), std::string("<empty>"), std::string("00000000: 01 02"),
          std::string("%s%n literally")}) {
        EXPECT_TRUE(Contains(log_, line)) << line.substr(0, 80);
    }
    ExpectBalancedFrame();
}

}  // namespace
