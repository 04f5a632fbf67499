// Exported Bash and Zsh scripts run with the real shell and the openssl tool; openssl then reads what they
// wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "generation/command_builder.h"
#include "generation/script_export.h"
#include "generation/subject_line.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/app_reset.h"
#include "support/bundle_oracle.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/text_copy.h"

namespace {

// The folder of extension configuration files next to the built binaries; the trailing slash lets
// a bare file name be appended directly, as in kExtensions + "v3_tls.cnf".
const std::string kExtensions = std::string(CERTAVO_BIN_DIR) + "/extensions/";

// Each test starts from a reset application state with a 2048-bit RSA key, v3_tls.cnf and its
// v3_req section, then overrides fields before exporting a script and running it in a temporary
// folder.
class ScriptExportOpensslCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The global app state is reset here and again in TearDown, so fields a test sets do not
        // carry into the next test.
        ResetAppState();
        app.rsaKeyBits = 2048;
        CopyBounded(app.cnfFilename, kExtensions + "v3_tls.cnf");
        app.selectedSection = "v3_req";
    }
    void TearDown() override { ResetAppState(); }

    // Shells to try: Bash always, Zsh when it is installed.
    static std::vector<int> Shells() {
        // Bash comes first in the list, so its failures are reported before any Zsh run.
        std::vector<int> shells = {kShellBash};
        // `command -v` exits 0 only when zsh is found on the PATH; otherwise Zsh is skipped
        // without failing the test.
        if (RunCommand("command -v zsh >/dev/null 2>&1") == 0) shells.push_back(kShellZsh);
        return shells;
    }
    std::string Tool(const std::string& args) {
        // stderr is merged into the captured output, so a failure message from openssl appears in
        // the assertion text.
        const CommandOutput r = Capture("openssl " + args + " 2>&1");
        // A non-zero exit is recorded as a non-fatal failure, and the output is still returned, so
        // callers that only run the tool as a readability check need no assertion of their own.
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.output;
        return r.output;
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        // The mask keeps the permission, setuid, setgid and sticky bits; a failed stat returns 0,
        // so a missing file fails any comparison against 0600.
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // ca/ca.key, P-256 encrypted under "ca-pw", and its self-signed CA certificate ca/ca.crt, in work.
    void MakeEncryptedEcCa(const TempDir& work) {
        const std::string caKey = work / "ca/ca.key";
        // The ca folder is created first because openssl writes its -out file there.
        std::filesystem::create_directory(work / "ca");
        Tool("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes-256-cbc -pass pass:ca-pw -out " +
             ShellQuote(caKey));
        // The CA certificate carries critical CA:TRUE and keyCertSign, which `openssl verify`
        // needs before it accepts certificates issued under it.
        Tool("req -x509 -new -key " + ShellQuote(caKey) + " -passin pass:ca-pw -subj /CN=Existing-CA -days 30 " +
             "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out " +
             ShellQuote(work / "ca/ca.crt"));
    }
    static std::vector<std::string> Listing(const std::string& folder) {
        std::vector<std::string> names;
        // Only entries directly in the folder are listed, by file name.
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        // Sorting makes the listing comparable with a sorted expected list, whatever order the
        // directory iterator yields.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Builds in a fresh folder, exports the script there, runs it without and then with the password.
    void BuildExportRun(int shell, const std::function<void(const std::string&)>& check,
                        const std::vector<std::string>& before = {}) {
        // Each call gets its own folder, so files from one shell's run cannot satisfy the checks
        // of the next.
        TempDir work;
        // The folder is current while the command is built, exported and run, so relative output
        // names resolve inside it.
        ScopedChdir in(work.path());
        // Files named in before already exist when the script runs, holding the text "old".
        for (const std::string& name : before) WriteTestFile(work / name, "old");
        // Key and certificate-type flags are derived again because tests set keyType and certType
        // directly before calling.
        RecomputeKeyFlags(app);
        RecomputeCertTypeFlags(app);
        // An empty command means the build refused the settings; statusText says why. ASSERT here
        // ends only this helper, not the enclosing test loop.
        ASSERT_NE(BuildOpensslCommand(app.certType, app.subject, app.caSubject), "") << app.statusText;
        app.shellMode = shell;
        const std::string script = std::string("cert_script") + ScriptExtension(shell);
        ASSERT_TRUE(ExportScript(script)) << app.statusText;

        // The expected folder listing after a refused run is exactly the files present beforehand
        // plus the script itself.
        std::vector<std::string> untouched = before;
        untouched.push_back(script);
        std::sort(untouched.begin(), untouched.end());
        // `env -u` removes the PKCS#12 password variable; without PKCS#12 this same run is the
        // real one.
        const CommandOutput refused = Capture("env -u CERTAVO_PFX_PASSWORD ./" + script + " 2>&1");
        if (app.pfxEnabled) {
            EXPECT_NE(refused.exitCode, 0);
            // A refused run must leave the folder unchanged, so the script checks the password
            // before it writes any file.
            EXPECT_EQ(Listing(work.path()), untouched);
            EXPECT_NE(refused.output.find("Set CERTAVO_PFX_PASSWORD to the PKCS#12 password first."), std::string::npos)
                << refused.output;
            // The password test-pw is the one the PKCS#12 checks in the test lambdas open the file
            // with.
            const CommandOutput ran = Capture("CERTAVO_PFX_PASSWORD=test-pw ./" + script + " 2>&1");
            ASSERT_EQ(ran.exitCode, 0) << ReadTestFile(script) << "\n" << ran.output;
        } else {
            ASSERT_EQ(refused.exitCode, 0) << ReadTestFile(script) << "\n" << refused.output;
        }
        // The check runs while the folder still exists and is current, before TempDir and
        // ScopedChdir go out of scope.
        check(work.path());
    }
};

TEST_F(ScriptExportOpensslCli, RsaSelfSignedWithPkcs12AndBundle) {
    app.pfxEnabled = true;
    app.flattenToPem = true;
    for (int shell : Shells()) {
        SCOPED_TRACE(shell);
        BuildExportRun(
            shell,
            [&](const std::string& dir) {
                // `pkey -noout` exits non-zero when the file holds no readable key, and Tool
                // records that.
                Tool("pkey -noout -in " + ShellQuote(dir + "/private.key"));
                EXPECT_NE(
                    Tool("x509 -noout -subject -in " + ShellQuote(dir + "/cert.crt")).find("CN = www.example.com"),
                    std::string::npos);
                Tool("pkcs12 -info -noout -in " + ShellQuote(dir + "/cert.pfx") + " -passin pass:test-pw");
                const std::string bundle = dir + "/cert_bundle.pem";
                // One bundle file is read both as a key and as a certificate; each openssl command
                // picks its own PEM block, so both must be present.
                Tool("pkey -noout -in " + ShellQuote(bundle));
                Tool("x509 -noout -in " + ShellQuote(bundle));
                // The bundle must be 0600 even though a file of the same name existed before the
                // run.
                EXPECT_EQ(ModeOf(bundle), 0600u);
                EXPECT_EQ(ModeOf(dir + "/private.key"), 0600u);
            },
            {"cert_bundle.pem"});  // an older, world-readable bundle does not lend the new one its mode
    }
}

// With DER output the bundle step once joined the PEM key and the DER certificate, so openssl found no
// certificate in the script's bundle; the run's bundle holds the certificate as PEM, and so does the script's.
TEST_F(ScriptExportOpensslCli, DerCertificateGoesIntoTheBundleAsPem) {
    app.keyType = kKeyEc;
    app.selectedFormat = kFormatDer;
    app.flattenToPem = true;
    // The self-signed case runs first; the CA fields set in the second pass stay set, so the loop
    // order matters.
    for (bool ca : {false, true}) {
        if (ca) {
            app.certType = kCertCaSignedTls;
            CopyBounded(app.caCnfFilename, kExtensions + "v3_ca_tls.cnf");
            app.selectedSection = "v3_ca_tls";
            app.eeSection = "v3_tls";
            app.createEndEntity = true;
        }
        for (int shell : Shells()) {
            SCOPED_TRACE(std::string(ca ? "under a new CA, shell " : "self-signed, shell ") + std::to_string(shell));
            BuildExportRun(shell, [&](const std::string& dir) {
                // With DER output the certificate is named cert.cer; its public key and
                // fingerprint are what the PEM bundle must reproduce.
                const BundledPair issued = CertificatePairByOpenssl(dir + "/cert.cer");
                const std::string bundle = dir + "/cert_bundle.pem";
                const BundledPair pem = PemBundlePairByOpenssl(bundle);
                // Equal public keys and equal fingerprints show the bundle holds this certificate
                // and its matching key, not just some readable certificate.
                EXPECT_EQ(pem.keyPub, issued.keyPub);
                EXPECT_EQ(pem.certFingerprint, issued.certFingerprint);
                EXPECT_EQ(ModeOf(bundle), 0600u);
            });
        }
    }
}

TEST_F(ScriptExportOpensslCli, Ed25519SelfSigned) {
    app.keyType = kKeyEd25519;
    for (int shell : Shells()) {
        SCOPED_TRACE(shell);
        BuildExportRun(shell, [&](const std::string& dir) {
            // The -text dump names the algorithm, so ED25519 appearing in both the key and the
            // certificate shows neither fell back to the default RSA.
            EXPECT_NE(Tool("pkey -noout -text -in " + ShellQuote(dir + "/private.key")).find("ED25519"),
                      std::string::npos);
            EXPECT_NE(Tool("x509 -noout -text -in " + ShellQuote(dir + "/cert.crt")).find("ED25519"),
                      std::string::npos);
        });
    }
}

// The backslashes that keep "/" and "+" in a subject's values pass each shell's double quotes unchanged.
TEST_F(ScriptExportOpensslCli, SubjectValuesWithSlashesReachTheCertificate) {
    app.keyType = kKeyEd25519;
    // EscapeSubjectValue protects the "/" and "+" inside values, so "Vesk/CN=other.example" stays
    // one organization value instead of starting a new CN.
    CopyBounded(app.subject, "/O=" + EscapeSubjectValue("Vesk/CN=other.example") +
                                 "/OU=" + EscapeSubjectValue("AT&T / R+D") + "/CN=h.example");
    for (int shell : Shells()) {
        SCOPED_TRACE(shell);
        BuildExportRun(shell, [&](const std::string& dir) {
            // The whole multiline output is compared, so an extra or split RDN, or a lost
            // character in a value, fails the test.
            EXPECT_EQ(Tool("x509 -noout -subject -nameopt multiline -in " + ShellQuote(dir + "/cert.crt")),
                      "subject=\n"
                      "    organizationName          = Vesk/CN=other.example\n"
                      "    organizationalUnitName    = AT&T / R+D\n"
                      "    commonName                = h.example\n");
        });
    }
}

TEST_F(ScriptExportOpensslCli, CaChainWithEndEntityAndRequestRemoved) {
    app.certType = kCertCaSignedTls;
    CopyBounded(app.caCnfFilename, kExtensions + "v3_ca_tls.cnf");
    app.selectedSection = "v3_ca_tls";
    app.eeSection = "v3_tls";
    app.createEndEntity = true;
    // Deleting the request and PKCS#12 output are both enabled here, so the script must sign,
    // remove the request and still package the end entity.
    app.deleteCsrAfterSigning = true;
    app.pfxEnabled = true;
    for (int shell : Shells()) {
        SCOPED_TRACE(shell);
        BuildExportRun(shell,
                       [&](const std::string& dir) {
                           // `openssl verify` prints ": OK" after the file name when the chain to
                           // rootCA.crt checks out.
                           EXPECT_NE(Tool("verify -CAfile " + ShellQuote(dir + "/rootCA.crt") + " " +
                                          ShellQuote(dir + "/cert.crt"))
                                         .find(": OK"),
                                     std::string::npos);
                           // cert.csr was created before the run, so its absence shows the script
                           // removed it.
                           EXPECT_FALSE(std::filesystem::exists(dir + "/cert.csr"));
                           Tool("pkcs12 -info -noout -in " + ShellQuote(dir + "/cert.pfx") + " -passin pass:test-pw");
                       },
                       {"cert.csr"});  // the build adds the removal only for a request that is already there
    }
}

// "Use Existing CA" with an end entity, exported through the test-support program: the script once made a new
// clear CA key and certificate over the existing ones, so nothing issued in the window verified any more.
TEST_F(ScriptExportOpensslCli, ExistingCaScriptLeavesTheEncryptedCaWholeAndIssuesUnderIt) {
    // The test-support program takes the script name, the shell value and field=value settings,
    // and exports the script from them.
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_script_export";
    for (int shell : Shells()) {
        SCOPED_TRACE(shell);
        TempDir work;
        const std::string caKey = work / "ca/ca.key", caCert = work / "ca/ca.crt";
        MakeEncryptedEcCa(work);
        // The CA files are read before export and run, so they can be compared byte for byte
        // afterwards.
        const std::string keyBefore = ReadTestFile(caKey), certBefore = ReadTestFile(caCert);
        const std::string script = std::string("cert_script") + ScriptExtension(shell);
        const CommandOutput exported =
            Capture("cd " + ShellQuote(work.path()) + " && " + ShellQuote(probe) + " " + script + " " +
                    std::to_string(shell) + " certType=3 keyType=1 useExistingCA=1 createEndEntity=1 " +
                    "caKeyFilename=ca/ca.key caCertFilename=ca/ca.crt " +
                    ShellQuote("caCnfFilename=" + kExtensions + "v3_ca_tls.cnf") +
                    " selectedSection=v3_ca_tls eeSection=v3_tls 2>&1");
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        const std::string text = ReadTestFile(work / script);
        // A self-signed `req -x509` step would replace the existing CA certificate, so the
        // exported text must contain none.
        EXPECT_EQ(text.find("req -x509"), std::string::npos) << text;

        const CommandOutput ran =
            Capture("cd " + ShellQuote(work.path()) + " && CERTAVO_CA_PASSWORD=ca-pw ./" + script + " </dev/null 2>&1");
        ASSERT_EQ(ran.exitCode, 0) << text << "\n" << ran.output;
        EXPECT_EQ(ReadTestFile(caKey), keyBefore);
        EXPECT_EQ(ReadTestFile(caCert), certBefore);
        // The new end entity must verify against the untouched existing CA certificate.
        EXPECT_NE(Tool("verify -CAfile " + ShellQuote(caCert) + " " + ShellQuote(work / "cert.crt")).find(": OK"),
                  std::string::npos);
    }
}

// An existing DSA or EC CA signs with the selected digest: one that OpenSSL 3.0 cannot verify is refused by the
// export itself, as the run refuses it, and no script is written.
TEST_F(ScriptExportOpensslCli, ExistingCaKeysThatCannotBeVerifiedAreRefused) {
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_script_export";
    struct Case {
        const char* name;
        std::string makeKey;
        const char* hashAlgo;
        std::string status;
    };
    // Each case gives the openssl arguments that make the CA key, the form's digest selection, and
    // the exact status line the export must print.
    const Case cases[] = {
        {"DSA, SHA-512",
         "genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out p.pem && openssl genpkey -paramfile "
         "p.pem -out demoCA/private/cakey.pem",
         "3", "OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a DSA key."},
        {"EC, SHA3-256", "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out demoCA/private/cakey.pem", "5",
         "OpenSSL 3.0 cannot verify ECDSA signatures made with SHA3-256: choose SHA-256, SHA-384, SHA-512 or SHA-1 "
         "for an EC key."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        std::filesystem::create_directories(work / "demoCA/private");
        const std::string in = "cd " + ShellQuote(work.path()) + " && ";
        // The key is made inside the work folder, so the relative paths in makeKey resolve there.
        ASSERT_EQ(RunCommand(in + "openssl " + c.makeKey + " 2>/dev/null"), 0);
        // The CA certificate itself is signed with SHA-256, so only the digest selected for the
        // end entity differs between cases.
        Tool("req -x509 -new -key " + ShellQuote(work / "demoCA/private/cakey.pem") +
             " -sha256 -subj /CN=R -addext basicConstraints=critical,CA:TRUE "
             "-addext keyUsage=critical,keyCertSign,cRLSign -out " +
             ShellQuote(work / "demoCA/cacert.pem"));
        const CommandOutput r =
            Capture(in + ShellQuote(probe) + " run.sh 1 certType=3 keyType=1 useExistingCA=1 createEndEntity=1 " +
                    "caKeyFilename=demoCA/private/cakey.pem caCertFilename=demoCA/cacert.pem eeSection=v3_tls " +
                    "selectedHashAlgo=" + c.hashAlgo + " 2>&1");
        // Exit code 1, the exact message and the absence of run.sh together show the export
        // refused before writing anything.
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(Chomp(r.output), c.status);
        EXPECT_FALSE(std::filesystem::exists(work / "run.sh"));
    }
}

// The signing step reads the existing CA's encrypted key with the pass phrase from CERTAVO_CA_PASSWORD, so the
// script with its PKCS#12 step completes with no terminal to ask on.
TEST_F(ScriptExportOpensslCli, ExistingCaPkcs12StepTakesTheCaPasswordWithoutATerminal) {
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_script_export";
    for (int shell : Shells()) {
        SCOPED_TRACE(shell);
        TempDir work;
        MakeEncryptedEcCa(work);
        const std::string caCert = work / "ca/ca.crt";
        const std::string script = std::string("cert_script") + ScriptExtension(shell);
        const std::string in = "cd " + ShellQuote(work.path()) + " && ";
        const CommandOutput exported = Capture(in + ShellQuote(probe) + " " + script + " " + std::to_string(shell) +
                                               " certType=3 keyType=1 useExistingCA=1 createEndEntity=1 pfxEnabled=1 " +
                                               "caKeyFilename=ca/ca.key caCertFilename=ca/ca.crt eeSection=v3_tls " +
                                               ShellQuote("caCnfFilename=" + kExtensions + "v3_ca_tls.cnf") + " 2>&1");
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        const std::string text = ReadTestFile(work / script);

        // setsid: a new session without a controlling terminal, so openssl has no /dev/tty to prompt on.
        const CommandOutput ran = Capture(in + "CERTAVO_CA_PASSWORD=ca-pw CERTAVO_PFX_PASSWORD=pfx-pw setsid -w ./" +
                                          script + " </dev/null 2>&1");
        ASSERT_EQ(ran.exitCode, 0) << text << "\n" << ran.output;
        EXPECT_NE(
            Tool("verify -no-CApath -no-CAstore -CAfile " + ShellQuote(caCert) + " " + ShellQuote(work / "cert.crt"))
                .find(": OK"),
            std::string::npos);
        // The PKCS#12 file must open with the password taken from CERTAVO_PFX_PASSWORD, not the CA
        // pass phrase.
        Tool("pkcs12 -info -noout -in " + ShellQuote(work / "cert.pfx") + " -passin pass:pfx-pw");
    }
}

// The script's PKCS#12 and PEM bundle of an end entity hold its own key and certificate (the PKCS#12 with the CA
// certificate as chain), under a new and under an existing CA, as the run writes them: both once held the CA's
// key and certificate.
TEST_F(ScriptExportOpensslCli, EndEntityBundlesHoldItsOwnPairUnderANewAndAnExistingCa) {
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_script_export";
    for (bool existing : {false, true}) {
        for (int shell : Shells()) {
            SCOPED_TRACE(std::string(existing ? "existing CA, shell " : "new CA, shell ") + std::to_string(shell));
            TempDir work;
            // These fields make a CA with an end entity, a PKCS#12 file and a PEM bundle; the
            // existing-CA case adds its key and certificate paths below.
            std::string fields =
                "certType=3 keyType=1 createEndEntity=1 pfxEnabled=1 flattenToPem=1 "
                "selectedSection=v3_ca_tls eeSection=v3_tls " +
                ShellQuote("caCnfFilename=" + kExtensions + "v3_ca_tls.cnf");
            if (existing) {
                MakeEncryptedEcCa(work);
                fields += " useExistingCA=1 caKeyFilename=ca/ca.key caCertFilename=ca/ca.crt";
            }
            // A new CA is written as rootCA.crt in the folder, while an existing one stays at
            // ca/ca.crt.
            const std::string caCert = work / (existing ? "ca/ca.crt" : "rootCA.crt");
            const std::string script = std::string("cert_script") + ScriptExtension(shell);
            const std::string in = "cd " + ShellQuote(work.path()) + " && ";
            const CommandOutput exported =
                Capture(in + ShellQuote(probe) + " " + script + " " + std::to_string(shell) + " " + fields + " 2>&1");
            ASSERT_EQ(exported.exitCode, 0) << exported.output;
            const std::string text = ReadTestFile(work / script);
            const CommandOutput ran =
                Capture(in + "CERTAVO_CA_PASSWORD=ca-pw CERTAVO_PFX_PASSWORD=pfx-pw setsid -w ./" + script +
                        " </dev/null 2>&1");
            ASSERT_EQ(ran.exitCode, 0) << text << "\n" << ran.output;

            const BundledPair issued = CertificatePairByOpenssl(work / "cert.crt");
            const BundledPair ca = CertificatePairByOpenssl(caCert);
            const std::string bundle = work / "cert_bundle.pem";
            EXPECT_EQ(ModeOf(bundle), 0600u);
            const BundledPair pem = PemBundlePairByOpenssl(bundle);
            EXPECT_EQ(pem.keyPub, issued.keyPub) << text;
            // The bundle key must differ from the CA key, so a bundle built from the CA pair fails
            // here even when the CA pair is otherwise valid.
            EXPECT_NE(pem.keyPub, ca.keyPub);
            EXPECT_EQ(pem.certFingerprint, issued.certFingerprint);
            // No bundle is written for the CA itself, under either name.
            EXPECT_FALSE(std::filesystem::exists(existing ? work / "ca/ca_bundle.pem" : work / "rootCA_bundle.pem"));

            // The PKCS#12 file is unpacked with its password inside the work folder, so the issued
            // pair and the chain certificate can be compared separately.
            const BundledPair p12 = Pkcs12PairByOpenssl(work / "cert.pfx", "pfx-pw", work.path());
            EXPECT_EQ(p12.keyPub, issued.keyPub) << text;
            EXPECT_EQ(p12.certFingerprint, issued.certFingerprint);
            // The only chain certificate expected is the CA's, matched by fingerprint.
            EXPECT_EQ(p12.chainFingerprint, ca.certFingerprint);
        }
    }
}

// The exported self-signed script's first step once wrote a new key over the workspace CA key: an output the
// run refuses for its name is refused by the export as by the run, and no script is written; a new CA written
// as the workspace CA, as the form names it once the directory is ready, is still exported.
TEST_F(ScriptExportOpensslCli, NoScriptIsExportedThatWritesOverFilesTheRunRefuses) {
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_script_export";
    struct Case {
        const char* name;
        std::string fields;
        std::string refusal;  // "" when the script is exported
    };
    // Each case gives the settings passed to the export program and the exact refusal expected, or
    // an empty text when the script must be exported.
    const Case cases[] = {
        {"self-signed key at the workspace CA key", "keyFilename=demoCA/private/cakey.pem",
         "Output files collide: demoCA/private/cakey.pem"},
        {"self-signed certificate at the workspace CA certificate", "certFilename=demoCA/cacert.pem",
         "Output files collide: demoCA/cacert.pem"},
        {"self-signed key and certificate one file", "certFilename=private.key", "Output files collide: private.key"},
        {"new CA's end-entity key over its own CA key",
         "certType=3 createEndEntity=1 keyFilename=rootCA.key selectedSection=v3_ca_tls eeSection=v3_tls",
         "Output files collide: rootCA.key"},
        {"new CA as the workspace CA",
         "certType=3 createEndEntity=0 usePKI=1 pkiReady=1 caKeyFilename=demoCA/private/cakey.pem "
         "caCertFilename=demoCA/cacert.pem selectedSection=v3_ca_tls",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        std::filesystem::create_directories(work / "demoCA/private");
        // The workspace CA files hold known text, so any overwrite, even by the case that is
        // exported, shows up as changed content.
        WriteTestFile(work / "demoCA/private/cakey.pem", "the workspace CA key");
        WriteTestFile(work / "demoCA/cacert.pem", "the workspace CA certificate");
        const CommandOutput r = Capture("cd " + ShellQuote(work.path()) + " && " + ShellQuote(probe) +
                                        " cert_script.sh 1 " + c.fields + " 2>&1");
        // This holds for every case, including the one whose script is written.
        EXPECT_EQ(ReadTestFile(work / "demoCA/private/cakey.pem"), "the workspace CA key");
        if (c.refusal.empty()) {
            // Exporting a new CA as the workspace CA is allowed once usePKI and pkiReady are set,
            // although its outputs have the workspace CA's names.
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_TRUE(std::filesystem::exists(work / "cert_script.sh"));
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.output;
        // The message names the colliding path, so each case shows which output was refused.
        EXPECT_EQ(Chomp(r.output), c.refusal);
        EXPECT_FALSE(std::filesystem::exists(work / "cert_script.sh"));
    }
}

TEST_F(ScriptExportOpensslCli, ValuesThatEscapeTheQuotesAreRefused) {
    // Built unrefused, these gave a Bash chain that passed `bash -n` and ran `touch PWNED`.
    TempDir work;
    const std::string probe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_script_export";
    const std::string out = work / "cert_script.sh";
    // The script path is passed as an absolute, quoted path, and each setting is quoted for the
    // test's own shell, so the values reach the export program as written.
    const CommandOutput r = Capture("cd " + ShellQuote(work.path()) + " && " + ShellQuote(probe) + " " +
                                    ShellQuote(out) + " 1 pfxEnabled=1 " + ShellQuote("subject=/CN=a\\") + " " +
                                    ShellQuote("pfxFilename=p\\") + " " + ShellQuote("cnfFilename=a;touch PWNED;.cnf"));
    EXPECT_EQ(r.exitCode, 1);
    // Only the subject is named, though the PKCS#12 name and the configuration name hold
    // troublesome characters as well.
    EXPECT_EQ(Chomp(r.output),
              "Cannot build the command: the value of subject cannot stand in a command line (a backslash in "
              "CN).");
    // An empty folder shows that neither the script nor any file named inside the values was
    // created.
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

}  // namespace
