/*
 * Checks how RunInternalCommand turns a command text and the form into a call to one worker. It
 * swaps the functions in runnerWorkers for fakes that log each call as a string and answer with
 * the result, error text, exception or side effect set in the shared fake state. Each check
 * compares the logged calls, app.outputText, the status text and level. The fixture works in a
 * temp folder with three small configuration files, and SetUp rebuilds everything, so table tests
 * call it per row. Some tests restore the real workers to see refusals only they raise.
 */
#include "generation/runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "settings/kinds.h"
#include "settings/status.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/text_copy.h"

namespace {

// ---- fakes: record each call and answer as the row asks ----

struct FakeState {
    // Each entry is the worker's name and its arguments joined by "|", compared whole against a
    // row's expected list, so a wrong section or path fails the row.
    std::vector<std::string> calls;  // "worker(key path|section|config ...)"
    bool result = true;
    std::string err;
    // Only FakeGenerate calls MaybeThrow, so only the generate worker throws.
    int throwKind = 0;  // 1: std::runtime_error, 2: an int
    // Runs after the throw check and before the answer. Only FakeGenerate runs it, which lets a
    // row set the status as a real worker would.
    std::function<void()> sideEffect;
};
// Global so the plain worker functions and capture-less lambdas can reach it. SetUp assigns a
// fresh FakeState so no row inherits another's answers.
FakeState fake;

// Kind 1 surfaces in the transcript as "Exception occurred: boom". Kind 2, a non-standard
// exception, gives "Unknown exception occurred.".
void MaybeThrow() {
    if (fake.throwKind == 1) throw std::runtime_error("boom");
    if (fake.throwKind == 2) throw 42;
}

// Logs the key file, CA key file, section and subject, the arguments the rows vary. The section
// shows which extension section the runner chose.
bool FakeGenerate(const GenerationArgs& r, std::string& err) {
    fake.calls.push_back("generate(" + r.keyFile + "|" + r.caKeyFile + "|" + r.section + "|" + r.subject + ")");
    MaybeThrow();
    if (fake.sideEffect) fake.sideEffect();
    err = fake.err;
    return fake.result;
}
// Days are logged too. Every signing row expects 3650, whatever the command text says.
bool FakeSign(const std::string& csr, const std::string& caCert, const std::string& caKey, const std::string& out,
              const std::string& section, const std::string& cnf, int32_t days, std::string& err) {
    fake.calls.push_back("sign(" + csr + "|" + caCert + "|" + caKey + "|" + out + "|" + section + "|" + cnf + "|" +
                         std::to_string(days) + ")");
    err = fake.err;
    return fake.result;
}
bool FakeCsr(const std::string& key, const std::string& csr, const std::string& subject, std::string& err) {
    fake.calls.push_back("csr(" + key + "|" + csr + "|" + subject + ")");
    err = fake.err;
    return fake.result;
}
// Path and bits are logged from what the runner passes. The rows show the form's private.key and
// 4096 even when the text names other values.
bool FakeRsa(const std::string& path, int bits, std::string& err) {
    fake.calls.push_back("rsa(" + path + "|" + std::to_string(bits) + ")");
    err = fake.err;
    return fake.result;
}

// One section, hence the "leaf.cnf loaded (1 sections)" status in the external-signing row.
const char* const kLeafCnf = "[ v3_req ]\nbasicConstraints = CA:FALSE\n";
// A CA section, a CA:FALSE section and a third one. The runner's leaf check rejects v3_tls as a CA
// selection, and v3_codesign is the section the rows see passed for the end entity under a CA
// type.
const char* const kCaCnf =
    "[ v3_ca_tls ]\nbasicConstraints = critical,CA:TRUE\n[ v3_tls ]\nbasicConstraints = "
    "CA:FALSE\n[ v3_codesign ]\nkeyUsage = digitalSignature\n";
const char* const kSelfSigned =
    "openssl genrsa -out \"private.key\" 4096 && openssl req -x509 -new -key "
    "\"private.key\" -out \"cert.crt\" -subj \"/CN=x\"";
const char* const kCaChain =
    "openssl genrsa -out \"rootCA.key\" 4096 && openssl req -x509 -new -key \"rootCA.key\" "
    "&& openssl req -new -key \"private.key\" && openssl x509 -req -in \"cert.csr\"";
const char* const kDhKeys =
    "openssl dhparam -out DHparams.key 2048 && openssl genpkey -paramfile DHparams.key -out \"private.key\"";
const char* const kX25519Keys =
    "openssl genpkey -algorithm X25519 -out \"private.key\" && openssl pkey -in \"private.key\" -pubout -out "
    "\"public.key\"";
// The quoted subject holds "-x509", and the request flow must still be picked: words inside quotes
// do not choose the flow.
const char* const kRequest = "openssl req -new -key \"private.key\" -out \"csr.csr\" -subj \"/CN=req -x509\"";

class RunnerTest : public ::testing::Test {
protected:
    // Called by gtest and again at the top of each table row, so it must reset everything: the
    // form, the fake state and the worker table.
    void SetUp() override {
        ResetAppState();
        fake = FakeState();
        runnerWorkers = DefaultRunnerWorkers();
        runnerWorkers.generateKeysAndCertificates = FakeGenerate;
        runnerWorkers.signExternalCsr = FakeSign;
        runnerWorkers.generateCsrFile = FakeCsr;
        runnerWorkers.generateRsaKeyFile = FakeRsa;
        // The folder persists across rows, so the CA files written by the existing-CA row would
        // otherwise turn the next row's missing-file check into a pass.
        for (const char* stale : {"rootCA.crt", "rootCA.key", "csr.csr"}) std::remove(stale);
        WriteTestFile("leaf.cnf", kLeafCnf);
        WriteTestFile("ca.cnf", kCaCnf);
        WriteTestFile("cfg.cnf", "[ v3_ca ]\nbasicConstraints = critical,CA:TRUE\n");
        // Paths are relative because cd has already made dir the working folder.
        CopyBounded(app.cnfFilename, "leaf.cnf");
        CopyBounded(app.caCnfFilename, "ca.cnf");
        CopyBounded(app.cfgFile, "cfg.cnf");
        app.selectedSection = "v3_req";
        CopyBounded(app.subject, "/CN=x");
    }
    // runnerWorkers is global, so fakes left in it would reach later tests.
    void TearDown() override { runnerWorkers = DefaultRunnerWorkers(); }
    // Sets the type and recomputes the derived flags, as the form would. Static so row lambdas
    // without captures can call it.
    static void SetCertType(int type) {
        app.certType = type;
        RecomputeCertTypeFlags(app);
    }
    // dir is declared before cd, so the folder exists before the change into it and outlives the
    // change back on destruction.
    TempDir dir;
    ScopedChdir cd{dir.path()};
};

// The first line of every transcript. The runner starts app.outputText with it.
const std::string kHead = "[INTERNAL OPENSSL MODE ENABLED]\n";

std::string Exception(const std::string& what) { return "Exception occurred: " + what + "\n"; }

// Each row sets up the form and fakes, runs one command text, and compares calls, the transcript
// after the first line, the status text and the level.
TEST_F(RunnerTest, DispatchTable) {
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::string text;
        std::vector<std::string> calls;
        std::string transcript;  // after the first line
        std::string status;
        int level;
    };
    const std::string leafUsing = "Using config file: leaf.cnf (section: v3_req)\n";
    const std::string caUsing = "Using config file: ca.cnf (section: v3_codesign)\n";
    const std::string caProblem = "CA extension section problem: current selection [";
    const std::string caProblemTail =
        " - the CA certificate would get wrong extensions. Fix the template or select the CA section.";
    const Row rows[] = {
        {"self-signed with createEndEntity set uses the selected section",
         [] {},
         kSelfSigned,
         {"generate(private.key|rootCA.key|v3_req|/CN=x)"},
         leafUsing + "$ " + kSelfSigned + "\nSelf-signed end-entity certificate generated: cert.crt\n",
         "Self-signed end-entity certificate generated...",
         kStatusSuccess},
        {"self-signed failure without a text",
         [] { fake.result = false; },
         kSelfSigned,
         {"generate(private.key|rootCA.key|v3_req|/CN=x)"},
         leafUsing + "$ " + kSelfSigned +
             "\nFailed to generate self-signed certificate:\n    Unknown error during self-signed flow\n",
         "Unknown error during self-signed flow",
         kStatusError},
        {"signExternalCsr without useExistingCA changes nothing",
         [] { app.signExternalCsr = true; },
         kSelfSigned,
         {"generate(private.key|rootCA.key|v3_req|/CN=x)"},
         leafUsing + "$ " + kSelfSigned + "\nSelf-signed end-entity certificate generated: cert.crt\n",
         "Self-signed end-entity certificate generated...",
         kStatusSuccess},
        {"quoted phrase does not pick the self-signed flow",
         [] {},
         kRequest,
         {"csr(private.key|csr.csr|/CN=x)"},
         leafUsing + "$ " + kRequest + "\nCSR generated: csr.csr\n",
         "CSR generated.",
         kStatusSuccess},
        {"key-only text makes an RSA key",
         [] { app.keyType = 6; },
         "openssl genpkey -algorithm Ed25519 -out \"private.key\"",
         {"rsa(private.key|4096)"},
         leafUsing + "$ openssl genpkey -algorithm Ed25519 -out \"private.key\"\nRSA key generated: private.key\n",
         "RSA key generated.",
         kStatusSuccess},
        {"key-only failure",
         [] {
             // The text names k and 2048, but the call is rsa(private.key|4096): path and size
             // come from the form, and the worker's error becomes the status.
             fake.result = false;
             fake.err = "Failed to write RSA key to file.";
         },
         "openssl genrsa -out k 2048",
         {"rsa(private.key|4096)"},
         leafUsing + "$ openssl genrsa -out k 2048\nRSA key generation failed:\n    Failed to write RSA key to file.\n",
         "Failed to write RSA key to file.",
         kStatusError},
        {"DH key-only self-signed text still takes the self-signed flow",
         [] { app.keyType = 3; },
         kDhKeys,
         {"generate(private.key|rootCA.key|v3_req|/CN=x)"},
         leafUsing + "$ " + kDhKeys + "\nSelf-signed end-entity certificate generated: cert.crt\n",
         "Self-signed end-entity certificate generated...",
         kStatusSuccess},
        {"X25519 key-only self-signed text still takes the self-signed flow",
         [] {
             // The side effect stands in for the worker's own status. The runner keeps that status
             // and adds the cannot-sign line because keyType is 4.
             app.keyType = 4;
             fake.sideEffect = [] { SetStatus("X25519 key pair written", kStatusSuccess); };
         },
         kX25519Keys,
         {"generate(private.key|rootCA.key|v3_req|/CN=x)"},
         leafUsing + "$ " + kX25519Keys +
             "\nKey pair generated (X25519/X448 cannot sign; no certificate written): private.key\n",
         "X25519 key pair written",
         kStatusSuccess},
        {"key-agreement key with a request type keeps the request flow",
         [] {
             // Cert type 6 with key type 5: the request text still reaches the csr worker.
             SetCertType(6);
             app.keyType = 5;
         },
         kRequest,
         {"csr(private.key|csr.csr|/CN=x)"},
         leafUsing + "$ " + kRequest + "\nCSR generated: csr.csr\n",
         "CSR generated.",
         kStatusSuccess},
        {"key-agreement key text with a CA type is unaffected",
         [] {
             // Under CA type 3 the same X25519 text goes to the RSA worker with the CA key path
             // rootCA.key.
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             app.keyType = 4;
         },
         kX25519Keys,
         {"rsa(rootCA.key|4096)"},
         caUsing + "$ " + kX25519Keys + "\nRSA key generated: rootCA.key\n",
         "RSA key generated.",
         kStatusSuccess},
        {"unsupported text",
         [] {},
         "dir",
         {},
         leafUsing + Exception("Unsupported internal command: 'dir'"),
         "Internal exception occurred.",
         kStatusError},
        {"external signing, non-CA type",
         [] {
             // With both flags on, the sign worker gets leaf.cnf, v3_codesign and 3650 days. No "$
             // " line is written, and the status stays the info line from loading the
             // configuration.
             app.signExternalCsr = true;
             app.useExistingCA = true;
             CopyBounded(app.externalCsrFilename, "in.csr");
         },
         kSelfSigned,
         {"sign(in.csr|rootCA.crt|rootCA.key|cert.crt|v3_codesign|leaf.cnf|3650)"},
         leafUsing + "External CSR signed: cert.crt\n",
         "leaf.cnf loaded (1 sections)",
         kStatusInfo},
        {"useConfig takes the configuration file and its section",
         [] {
             // useConfig switches both the file (cfg.cnf) and the section (selectedCfgSection), as
             // the "Using config file" line shows.
             app.useConfig = true;
             app.selectedCfgSection = "v3_ca";
         },
         kSelfSigned,
         {"generate(private.key|rootCA.key|v3_ca|/CN=x)"},
         "Using config file: cfg.cnf (section: v3_ca)\n$ " + std::string(kSelfSigned) +
             "\nSelf-signed end-entity certificate generated: cert.crt\n",
         "Self-signed end-entity certificate generated...",
         kStatusSuccess},
        {"new CA with end entity",
         [] {
             // With createEndEntity left on, generate gets v3_codesign, and the status names the
             // CA plus the end entity.
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
         },
         kCaChain,
         {"generate(private.key|rootCA.key|v3_codesign|/CN=x)"},
         caUsing + "$ " + kCaChain + "\nCA certificate generated: rootCA.crt\n",
         "CA certificate generated + End-Entity.",
         kStatusSuccess},
        {"new CA only",
         [] {
             // Without an end entity, generate gets the CA section v3_ca_tls itself, and the
             // "Using" line reports it.
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             app.createEndEntity = false;
         },
         kCaChain,
         {"generate(private.key|rootCA.key|v3_ca_tls|/CN=x)"},
         "Using config file: ca.cnf (section: v3_ca_tls)\n$ " + std::string(kCaChain) +
             "\nCA certificate generated: rootCA.crt\n",
         "CA certificate generated (CA-only).",
         kStatusSuccess},
        {"new CA failure without a text",
         [] {
             // The empty error text falls back to the CA-only message even though an end entity
             // was asked for.
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             fake.result = false;
         },
         kCaChain,
         {"generate(private.key|rootCA.key|v3_codesign|/CN=x)"},
         caUsing + "$ " + kCaChain + "\nCA generation failed:\n    Unknown error during CA-only flow\n",
         "Unknown error during CA-only flow",
         kStatusError},
        {"existing CA with its files",
         [] {
             // Both CA files exist, so the existing-CA path runs and the result names cert.crt.
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             app.useExistingCA = true;
             WriteTestFile("rootCA.crt", "c");
             WriteTestFile("rootCA.key", "k");
         },
         kCaChain,
         {"generate(private.key|rootCA.key|v3_codesign|/CN=x)"},
         caUsing + "$ " + kCaChain + "\nEnd-entity generated under existing CA: cert.crt\n",
         "End-entity generated under existing CA.",
         kStatusSuccess},
        {"existing CA with a missing file",
         [] {
             // Only the certificate exists, so the runner throws before any worker runs and names
             // both paths.
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             app.useExistingCA = true;
             WriteTestFile("rootCA.crt", "c");
         },
         kCaChain,
         {},
         caUsing + Exception("CA certificate or key not found: 'rootCA.crt' / 'rootCA.key'"),
         "Internal exception occurred.",
         kStatusError},
        {"CA with a leaf section present in the file",
         [] {
             // A section present but CA:FALSE is refused before any worker, and the full reason is
             // the status, not the generic exception line.
             SetCertType(3);
             app.selectedSection = "v3_tls";
         },
         kCaChain,
         {},
         caUsing + Exception(caProblem + "v3_tls] is a leaf (CA:FALSE) section" + caProblemTail),
         caProblem + "v3_tls] is a leaf (CA:FALSE) section" + caProblemTail,
         kStatusError},
        {"CA with a missing section",
         [] {
             SetCertType(3);
             app.selectedSection = "v3_ca_other";
         },
         kCaChain,
         {"generate(private.key|rootCA.key|v3_codesign|/CN=x)"},
         // The section list keeps the selection valid, so a missing name has become the file's first section.
         caUsing + "$ " + kCaChain + "\nCA certificate generated: rootCA.crt\n",
         "CA certificate generated + End-Entity.",
         kStatusSuccess},
        {"CA useConfig skips the leaf check; the missing section fails",
         [] {
             // With useConfig the leaf check on v3_tls is skipped, and the missing v3_nowhere in
             // cfg.cnf is what stops the run.
             SetCertType(3);
             app.useConfig = true;
             app.selectedSection = "v3_tls";
             app.selectedCfgSection = "v3_nowhere";
         },
         kCaChain,
         {},
         "Using config file: cfg.cnf (section: v3_nowhere)\n" +
             Exception("Extension section 'v3_nowhere' not found in config"),
         "Extension section 'v3_nowhere' not found in config",
         kStatusError},
        {"CA external signing uses the end-entity section",
         [] {
             // The failing sign worker's text goes into the transcript, while the status stays the
             // info line from loading ca.cnf's three sections.
             SetCertType(3);
             app.selectedSection = "v3_ca_tls";
             app.signExternalCsr = true;
             app.useExistingCA = true;
             CopyBounded(app.externalCsrFilename, "ext.csr");
             fake.result = false;
             fake.err = "bad request";
         },
         kCaChain,
         {"sign(ext.csr|rootCA.crt|rootCA.key|cert.crt|v3_codesign|ca.cnf|3650)"},
         caUsing + "External CSR signing failed:\n    bad request\n",
         "ca.cnf loaded (3 sections)",
         kStatusInfo},
        {"throwing worker",
         [] { fake.throwKind = 1; },
         kSelfSigned,
         {"generate(private.key|rootCA.key|v3_req|/CN=x)"},
         leafUsing + "$ " + kSelfSigned + "\n" + Exception("boom"),
         "Internal exception occurred.",
         kStatusError},
        {"worker throwing something else",
         [] { fake.throwKind = 2; },
         kSelfSigned,
         {"generate(private.key|rootCA.key|v3_req|/CN=x)"},
         leafUsing + "$ " + kSelfSigned + "\nUnknown exception occurred.\n",
         "Unknown internal error.",
         kStatusError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        row.setup();
        // Set before each run so the check at the end shows every flow, failed or not, closes the
        // section editor.
        app.sectionEditorOpen = true;
        RunInternalCommand(row.text);
        EXPECT_EQ(fake.calls, row.calls);
        EXPECT_EQ(app.outputText, kHead + row.transcript);
        EXPECT_EQ(app.statusText, row.status);
        EXPECT_EQ(app.statusLevel, row.level);
        EXPECT_FALSE(app.sectionEditorOpen);
    }
}

TEST_F(RunnerTest, CaSectionMissingFromListFails) {
    // With the list corrected by ListCnfSections the check only bites when the listing does not hold the name.
    SetCertType(3);
    app.selectedSection = "v3_ca_tls";
    // The replaced lister leaves only v3_tls listed, so the selected v3_ca_tls cannot be found.
    // The run is refused before any worker.
    runnerWorkers.listCnfSections = [](const std::string&) { app.cnfSectionNames = {"v3_tls"}; };
    RunInternalCommand(kCaChain);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(app.outputText, kHead + "Using config file: ca.cnf (section: v3_codesign)\n" +
                                  Exception("CA extension section problem: current selection [v3_ca_tls] does not "
                                            "exist in ca.cnf - the CA certificate would get wrong extensions. Fix "
                                            "the template or select the CA section."));
}

// A configuration loaded in the .cnf Editor on a CA type becomes the CA's template; a run that then lacks its
// section once said only "Internal exception occurred." in the status line, the reason in the transcript alone.
TEST_F(RunnerTest, RunWithoutItsSectionNamesTheSectionInTheStatusLine) {
    // The real workers raise these refusals, so no fakes here. Each case re-installs them after
    // SetUp.
    runnerWorkers = DefaultRunnerWorkers();
    const std::string extensions = std::string(CERTAVO_BIN_DIR) + "/extensions/";
    struct Case {
        const char* name;
        std::function<void()> form;
        const char* text;
        std::string status;
    };
    const Case cases[] = {
        {"new CA whose template lacks the end-entity section",
         [] {
             // ca_only.cnf holds only the CA section, so the end-entity section v3_tls is missing
             // and the status names it.
             SetCertType(kCertCaSignedTls);
             WriteTestFile("ca_only.cnf", "[ v3_ca_tls ]\nbasicConstraints = critical,CA:TRUE\n");
             CopyBounded(app.caCnfFilename, "ca_only.cnf");
             app.selectedSection = "v3_ca_tls";
             app.eeSection = "v3_tls";
         },
         kCaChain, "Extension section 'v3_tls' not found in config"},
        {"new CA under a leaf template loaded in the editor",
         [&] {
             // The status names [v3_req], not the v3_ca_tls set here, so the leaf check looks at a
             // selection taken from v3_tls.cnf.
             SetCertType(kCertCaSignedTls);
             app.createEndEntity = false;
             CopyBounded(app.caCnfFilename, extensions + "v3_tls.cnf");
             app.selectedSection = "v3_ca_tls";
         },
         kCaChain,
         "CA extension section problem: current selection [v3_req] is a leaf (CA:FALSE) section - the CA "
         "certificate would get wrong extensions. Fix the template or select the CA section."},
        {"new CA from a configuration file without the chosen section",
         [&] {
             SetCertType(kCertCaSignedTls);
             app.useConfig = true;
             CopyBounded(app.cfgFile, extensions + "config.cnf");
             app.selectedCfgSection = "v3_nowhere";
         },
         kCaChain, "Extension section 'v3_nowhere' not found in config"},
        {"self-signed from a configuration file without the chosen section",
         [&] {
             // The self-signed flow words the same missing section differently from the CA flow
             // above.
             app.useConfig = true;
             CopyBounded(app.cfgFile, extensions + "config.cnf");
             app.selectedCfgSection = "v3_nowhere";
         },
         kSelfSigned, "Failed to apply extension section: v3_nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        runnerWorkers = DefaultRunnerWorkers();
        // An EC P-256 key for the real workers.
        app.keyType = kKeyEc;
        app.selectedCurveIndex = kCurveP256;
        c.form();
        // Every refusal must be caught inside the runner and reported, never thrown out.
        EXPECT_NO_THROW(RunInternalCommand(c.text));
        EXPECT_EQ(app.statusText, c.status) << app.outputText;
        EXPECT_EQ(app.statusLevel, kStatusError);
    }
}

TEST_F(RunnerTest, EmptyTextAndUnloadableConfig) {
    RunInternalCommand("");
    EXPECT_EQ(app.outputText, kHead + "No internal command provided.\n");
    EXPECT_EQ(app.statusText, "No internal command to run.");
    EXPECT_EQ(app.statusLevel, kStatusError);

    // A configuration that cannot be read stops the run before any worker. The transcript keeps
    // only kHead, and the editor text carries the failure note.
    CopyBounded(app.cnfFilename, "missing.cnf");
    app.outputText = "old output";
    // The Clear variant drops "old output" first, so the transcript equals kHead alone.
    ClearOutputAndRunInternalCommand(kSelfSigned);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(app.outputText, kHead);
    EXPECT_EQ(app.statusText, "Failed to load config: missing.cnf");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_EQ(app.cnfEditorText, "# Failed to open file: missing.cnf");

    // The configuration path is copied into cnfFilename before the load.
    SetCertType(4);
    CopyBounded(app.caCnfFilename, "gone.cnf");
    RunInternalCommand(kCaChain);
    EXPECT_STREQ(app.cnfFilename, "gone.cnf");
    EXPECT_EQ(app.statusText, "Failed to load config: gone.cnf");
}

TEST_F(RunnerTest, ModernKeyStatusStays) {
    struct Row {
        int keyType;
        int pipelineLevel;
        std::string line;
        int level;
    };
    const Row rows[] = {
        {4, kStatusSuccess, "Key pair generated (X25519/X448 cannot sign; no certificate written): private.key",
         kStatusSuccess},
        {5, kStatusWarning, "Key pair generated (X25519/X448 cannot sign; no certificate written): private.key",
         kStatusWarning},
        {6, kStatusSuccess, "Self-signed end-entity certificate generated: cert.crt", kStatusSuccess},
        {7, kStatusWarning, "Self-signed end-entity certificate generated: cert.crt", kStatusWarning},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keyType);
        SetUp();
        app.keyType = row.keyType;
        // Static so the capture-less side effect can read the current row's level.
        static int level;
        level = row.pipelineLevel;
        // Stands in for a pipeline that sets its own status. The runner adds its result line but
        // leaves the text and the level, warning included.
        fake.sideEffect = [] {
            app.statusText = "pipeline message";
            app.statusLevel = level;
        };
        RunInternalCommand(kSelfSigned);
        EXPECT_EQ(app.outputText,
                  kHead + "Using config file: leaf.cnf (section: v3_req)\n$ " + kSelfSigned + "\n" + row.line + "\n");
        EXPECT_EQ(app.statusText, "pipeline message");
        EXPECT_EQ(app.statusLevel, row.level);
    }
}

// Real workers with a new EC key: both the request and its key must exist afterwards.
TEST_F(RunnerTest, RequestFlowWritesTheRequest) {
    runnerWorkers = DefaultRunnerWorkers();
    SetCertType(kCertCsr);
    app.csrNewKey = true;
    app.keyType = kKeyEc;
    app.selectedCurveIndex = kCurveP256;
    RunInternalCommand(kRequest);
    EXPECT_EQ(app.outputText,
              kHead + "Using config file: leaf.cnf (section: v3_req)\n$ " + kRequest + "\nCSR generated: csr.csr\n");
    EXPECT_EQ(app.statusText, "CSR generated.");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_TRUE(FileExists("csr.csr"));
    EXPECT_TRUE(FileExists("private.key"));
}

TEST_F(RunnerTest, CaKeyIsNeverReplaced) {
    runnerWorkers = DefaultRunnerWorkers();
    SetCertType(3);
    app.selectedSection = "v3_ca_tls";
    // The refusal must hold for a key-only text aimed at rootCA.key and for a request text. The
    // file keeps its contents and no csr.csr appears.
    WriteTestFile("rootCA.key", "the CA key");
    const std::string refusal =
        "Refusing to replace the existing CA key 'rootCA.key'; select a non-CA certificate "
        "type for this command.";
    for (const char* text : {"openssl genrsa -out \"rootCA.key\" 4096", kRequest}) {
        SCOPED_TRACE(text);
        RunInternalCommand(text);
        EXPECT_EQ(ReadTestFile("rootCA.key"), "the CA key");
        // The second pass expects the same transcript as the first, so each RunInternalCommand
        // call starts app.outputText over.
        EXPECT_EQ(app.outputText, kHead + "Using config file: ca.cnf (section: v3_codesign)\n" + Exception(refusal));
        EXPECT_EQ(app.statusText, "Internal exception occurred.");
        EXPECT_FALSE(FileExists("csr.csr"));
    }
}

}  // namespace
