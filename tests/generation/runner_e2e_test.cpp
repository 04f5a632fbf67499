// The runner with its real workers, from the initial state with every output path in a temp folder; the
// openssl tool checks what it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "generation/runner.h"
#include "settings/app_state.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/text_copy.h"

namespace {

// Runs the runner with the real workers from DefaultRunnerWorkers. The row loops below call SetUp
// again to reset the form between rows.
class RunnerSelfSignedE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        runnerWorkers = DefaultRunnerWorkers();
        CopyBounded(app.cnfFilename, std::string(CERTAVO_BIN_DIR) + "/extensions/v3_tls.cnf");
        app.selectedSection = "v3_req";  // what the template switch sets for Self-Signed TLS
        // Every output path points into dir. The transcript checks expect dir's paths even though
        // the command text names bare files such as cert.crt, so the run writes where the form
        // says.
        CopyBounded(app.keyFilename, dir / "private.key");
        CopyBounded(app.pubKeyFilename, dir / "public.key");
        CopyBounded(app.certFilename, dir / "cert.crt");
        CopyBounded(app.pfxFilename, dir / "cert.pfx");
        CopyBounded(app.DHparamFile, dir / "DHparams.key");
        CopyBounded(app.caKeyFilename, dir / "rootCA.key");
        CopyBounded(app.caCertFilename, dir / "rootCA.crt");
        // Called once the fields are set, and again by the tests below after they change keyType,
        // so the derived flags follow the form.
        RecomputeKeyFlags(app);
        RecomputeCertTypeFlags(app);
    }
    // Folds stderr into the output and fails the test on a nonzero exit. The output is still
    // returned, and callers that only need the exit check drop it.
    std::string Tool(const std::string& args) {
        std::string out;
        EXPECT_EQ(RunCommand("openssl " + args + " 2>&1", &out), 0) << args << "\n" << out;
        return out;
    }
    static std::string Q(const std::string& path) { return "'" + path + "'"; }
    // The runner parses this text to pick the self-signed flow. app.subject is spliced in so the
    // text carries the form's subject.
    static std::string SelfSignedText() {
        return std::string(
                   "openssl genrsa -out \"private.key\" 4096 && openssl req -x509 -new -key \"private.key\" "
                   "-out \"cert.crt\" -days 3650 -nodes -subj \"") +
               app.subject + "\" -config \"extensions/v3_tls.cnf\" -extensions v3_req -SHA-512";
    }
    TempDir dir;
};

TEST_F(RunnerSelfSignedE2e, RsaChainVerifies) {
    app.pfxEnabled = true;
    CopyBounded(app.pfxPassword, "test-pass");
    ClearOutputAndRunInternalCommand(SelfSignedText());
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText << "\n" << app.outputText;
    EXPECT_EQ(app.statusText, "Self-signed end-entity certificate generated...");
    EXPECT_NE(app.outputText.find("Self-signed end-entity certificate generated: " + (dir / "cert.crt")),
              std::string::npos);

    const std::string cert = dir / "cert.crt";
    // The certificate is its own CA file, and -check_ss_sig also checks the self-signature, so ":
    // OK" shows the certificate signed itself.
    EXPECT_NE(Tool("verify -check_ss_sig -CAfile " + Q(cert) + " " + Q(cert)).find(": OK"), std::string::npos);
    const std::string ext = Tool("x509 -noout -ext basicConstraints,keyUsage,extendedKeyUsage -in " + Q(cert));
    EXPECT_NE(ext.find("CA:FALSE"), std::string::npos) << ext;
    EXPECT_NE(ext.find("Digital Signature, Key Encipherment"), std::string::npos) << ext;
    EXPECT_NE(ext.find("TLS Web Server Authentication"), std::string::npos) << ext;
    EXPECT_NE(Tool("pkey -noout -text -in " + Q(dir / "private.key")).find("4096 bit"), std::string::npos);
    // Only Tool's exit check counts here: the PFX must open with test-pass.
    Tool("pkcs12 -info -noout -passin pass:test-pass -in " + Q(dir / "cert.pfx"));

    // Kept for a look by hand when asked for.
    if (const char* out = std::getenv("CERTAVO_TEST_OUT")) {
        // The folder is created first because copy_file does not create parent folders.
        std::filesystem::create_directories(out);
        for (const char* name : {"private.key", "cert.crt", "cert.pfx"})
            std::filesystem::copy_file(dir / name, std::string(out) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(RunnerSelfSignedE2e, ModernAndDhKeyRows) {
    struct Row {
        int keyType;
        std::string line;
        std::string status;
        int level;
        bool certificate;
    };
    const std::string key = dir / "private.key", pub = dir / "public.key";
    // Ed25519 (keyType 6) can sign, so a certificate is written. X25519 (keyType 4) cannot, so the
    // run succeeds with a key pair and no certificate. Either way the status line is the key-pair
    // message.
    const Row rows[] = {
        {6, "Self-signed end-entity certificate generated: " + (dir / "cert.crt"),
         "Ed25519 key pair written to " + key + " (private) and " + pub + " (public)", kStatusSuccess, true},
        {4, "Key pair generated (X25519/X448 cannot sign; no certificate written): " + key,
         "X25519 key pair written to " + key + " (private) and " + pub + " (public)", kStatusSuccess, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keyType);
        // SetUp resets the form, but dir stays the same folder, so each row removes cert.crt at
        // its end for the next FileExists check.
        SetUp();
        app.keyType = row.keyType;
        RecomputeKeyFlags(app);
        ClearOutputAndRunInternalCommand(SelfSignedText());
        EXPECT_NE(app.outputText.find(row.line + "\n"), std::string::npos) << app.outputText;
        EXPECT_EQ(app.statusText, row.status);
        EXPECT_EQ(app.statusLevel, row.level);
        EXPECT_EQ(FileExists(dir / "cert.crt"), row.certificate);
        Tool("pkey -noout -in " + Q(key));
        if (row.certificate) {
            const std::string cert = dir / "cert.crt";
            EXPECT_NE(Tool("verify -check_ss_sig -CAfile " + Q(cert) + " " + Q(cert)).find(": OK"), std::string::npos);
        }
        std::remove((dir / "cert.crt").c_str());
    }

    // DH writes its files and reports them as the self-signed failure.
    SetUp();
    // keyType 3 is DH. Its parameter and key files are written, yet the outcome comes through the
    // self-signed failure path at error level, indented four spaces in the transcript.
    app.keyType = 3;
    app.FFDHEgroup = true;
    RecomputeKeyFlags(app);
    ClearOutputAndRunInternalCommand(SelfSignedText());
    const std::string report = "DH parameters written to: " + (dir / "DHparams.key") +
                               " | DH private key written to: " + key +
                               "\nNote: self-signed certificates are not applicable for DH keys.";
    EXPECT_NE(app.outputText.find("Failed to generate self-signed certificate:\n    " + report), std::string::npos)
        << app.outputText;
    EXPECT_EQ(app.statusText, report);
    EXPECT_EQ(app.statusLevel, kStatusError);
    Tool("pkey -noout -in " + Q(key));
}

TEST_F(RunnerSelfSignedE2e, KeyOnlyTextWritesRsaKey) {
    app.keyType = 6;  // the key-only flow writes RSA whatever the form says
    app.rsaKeyBits = 2048;
    // The text asks for Ed25519, but an RSA key of the form's 2048 bits is written: the key-only
    // flow follows the form, not the text.
    ClearOutputAndRunInternalCommand("openssl genpkey -algorithm Ed25519 -out \"private.key\"");
    EXPECT_EQ(app.statusText, "RSA key generated.");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_NE(Tool("pkey -noout -text -in " + Q(dir / "private.key")).find("2048 bit"), std::string::npos);
}

}  // namespace
