/*
 * Drives the whole main window through UiHarness with the Certificate tab selected, and checks
 * what reaches AppState, the command preview, History and the disk. In CertTabTest, SpyRunner
 * stands in for certTabRunCommand and records each command it is given, which lets tests count
 * runs without OpenSSL. CertTabRunTest puts back RunInternalCommand and compares snapshots of the
 * temporary work folder, to prove that Run executes a preview only when it matches what the form
 * builds now. The tests cover how the subject is composed and escaped, raw subject editing, CA
 * field ids, size lists, forced values when headers are collapsed, findings that block Build, and
 * the command history cap.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "generation/runner.h"
#include "settings/app_state.h"
#include "settings/history.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/cert_form.h"
#include "ui/main_window.h"
#include "util/files.h"
#include "util/text_copy.h"

namespace {

std::vector<std::string> ranCommands;
// Records each command it is handed instead of running it; SetUp clears the list.
void SpyRunner(const std::string& command) { ranCommands.push_back(command); }

// The window made tall enough that the whole form is on screen, and the Certificate tab selected.
class CertTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        // exeDir points at the build's binary folder, so the type switch finds the real templates
        // under extensions/.
        CopyBounded(app.exeDir, CERTAVO_BIN_DIR);
        app.pkcs8EvpCipher = EVP_aes_256_cbc();
        ranCommands.clear();
        certTabRunCommand = SpyRunner;
        // The first frame creates the main window, so that the second frame can move and resize it
        // by name before RenderGUI; the third frame draws with the tall layout, and only then can
        // the tab be clicked.
        ui.Frame();
        ui.Frame([] {
            ImGui::SetWindowPos(kMainWindowTitle, ImVec2(0, 0));
            ImGui::SetWindowSize(kMainWindowTitle, ImVec2(1650, 3300));
            RenderGUI();
        });
        ui.Frame();
        ASSERT_TRUE(ui.Click("Certificate"));
        ui.Frames(2);
    }
    void TearDown() override {
        // Puts the real runner back so that no later test keeps the spy.
        certTabRunCommand = RunInternalCommand;
        ResetAppState();
    }
    UiHarness ui{ImVec2(1700, 3400)};
    TempDir dir;
    // Members are built in the order they are declared, so this one is built after dir and
    // destroyed before it, and the working directory is restored before the temporary folder goes
    // away.
    ScopedChdir inDir{dir.path()};  // history.log is written beside the "executable"
};

TEST_F(CertTabTest, ComposesTheSubjectFromNonEmptyFieldsAndAlwaysCn) {
    app.subjectC[0] = app.subjectO[0] = app.subjectOU[0] = app.subjectCN[0] = '\0';
    CopyBounded(app.subjectL, "Kuwait City");
    ui.Frame();
    // Empty fields are left out but CN is always written, so only L is present and the line ends
    // in "/CN=".
    EXPECT_STREQ(app.subject, "/L=Kuwait City/CN=");
    EXPECT_STREQ(app.subjectRawText, app.subject);
    ASSERT_TRUE(ui.ReplaceText("##CN", "host.example"));
    EXPECT_STREQ(app.subjectCN, "host.example");
    EXPECT_STREQ(app.subject, "/L=Kuwait City/CN=host.example");
}

TEST_F(CertTabTest, AdvancedFieldsReachTheSubjectOnlyWithTheirHeaderOpen) {
    CopyBounded(app.subjectTitle, "Boss");
    ui.Frame();
    // With the Advanced header closed, the title field does not reach the subject.
    EXPECT_EQ(std::string(app.subject).find("/title=Boss"), std::string::npos);
    ASSERT_TRUE(ui.Click("Advanced Subject Fields"));
    const std::string subject = app.subject;
    // Opening the header adds the title after the default fields; three more frames show that it
    // is added once.
    EXPECT_EQ(subject, "/C=KW/O=Vesk/OU=Dev/CN=www.example.com/title=Boss");
    ui.Frames(3);
    EXPECT_EQ(std::string(app.subject), subject);  // the suffix is added once, not once a frame
}

// Entering raw mode copies the subject into the raw text, and edits there do not touch the subject
// until raw mode is left, when the text is parsed back into the fields.
TEST_F(CertTabTest, RawRoundTripTakesTheEditedTextAsTheTruth) {
    ASSERT_TRUE(ui.Click("Edit Subject as raw string"));
    EXPECT_STREQ(app.subjectRawText, "/C=KW/O=Vesk/OU=Dev/CN=www.example.com");
    ASSERT_TRUE(ui.ReplaceText("##Subject", "/C=US/O=Org/CN=raw.example/title=Dr", false));
    EXPECT_STREQ(app.subject, "/C=KW/O=Vesk/OU=Dev/CN=www.example.com");  // unchanged while raw
    ASSERT_TRUE(ui.Click("Edit Subject as raw string"));
    EXPECT_STREQ(app.subjectOU, "");  // deleted in the raw text, so deleted
    EXPECT_STREQ(app.subjectC, "US");
    EXPECT_STREQ(app.subjectCN, "raw.example");
    EXPECT_STREQ(app.subjectTitle, "Dr");  // typed in the raw text, so kept
    // The Advanced header is closed in this test, so the title is kept in its field but left out
    // of the recomposed subject.
    EXPECT_STREQ(app.subject, "/C=US/O=Org/CN=raw.example");
}

// A "/" typed in a field is part of its value: escaped in the line (the Final Subject box) and the preview, and
// read back whole when raw mode is left, where an unescaped "/" typed by hand still starts a new field.
TEST_F(CertTabTest, SlashInAFieldStaysInItsValue) {
    CopyBounded(app.pkcs8Password, "pw");
    ASSERT_TRUE(ui.ReplaceText("##O", "Vesk/CN=other.example"));
    ASSERT_TRUE(ui.ReplaceText("##OU", "R/D"));
    // A slash inside a field value is written as a backslash followed by a slash, so
    // "Vesk/CN=other.example" stays one O value rather than starting a new CN.
    const std::string line = "/C=KW/O=Vesk\\/CN=other.example/OU=R\\/D/CN=www.example.com";
    EXPECT_EQ(app.subject, line);
    ASSERT_TRUE(ui.Click("Build OpenSSL Command"));
    EXPECT_NE(std::string(app.opensslCommand).find(" -subj \"" + line + "\" "), std::string::npos)
        << app.opensslCommand;

    ASSERT_TRUE(ui.Click("Edit Subject as raw string"));
    EXPECT_EQ(app.subjectRawText, line);
    // Parsing this raw text unescapes O to "AT&T / R+D", while the bare slash in "a/b" splits the
    // text, so OU becomes "a" and "b" does not become a field.
    ASSERT_TRUE(ui.ReplaceText("##Subject", "/C=KW/O=AT&T \\/ R\\+D/OU=a/b/CN=h", false));
    ASSERT_TRUE(ui.Click("Edit Subject as raw string"));
    EXPECT_STREQ(app.subjectO, "AT&T / R+D");
    EXPECT_STREQ(app.subjectOU, "a");
    EXPECT_STREQ(app.subjectCN, "h");
    // When the subject is composed again, both the slash and the plus in O are escaped once more.
    EXPECT_STREQ(app.subject, "/C=KW/O=AT&T \\/ R\\+D/OU=a/CN=h");
}

TEST_F(CertTabTest, CaFieldsHaveTheirOwnIds) {
    // Type 3 shows the CA subject fields, whose ids start with ##CA_, so editing them does not
    // touch the end-entity fields.
    app.certType = 3;
    ui.Frames(3);
    ASSERT_TRUE(ui.HasWidget("##CA_CN"));
    ASSERT_TRUE(ui.ReplaceText("##CA_CN", "root.example"));
    EXPECT_STREQ(app.caSubjectCN, "root.example");
    EXPECT_STREQ(app.subjectCN, "www.example.com");
    // "/CN=root.example" has 16 characters, so finding it at size minus 16 proves it ends the CA
    // subject.
    EXPECT_EQ(std::string(app.caSubject).find("/CN=root.example"), std::string(app.caSubject).size() - 16);
}

TEST_F(CertTabTest, SizeListsKeepTheSizeAsTheTruth) {
    app.rsaKeyBits = 4096;
    app.rsaKeyBitsIndex = 0;
    ui.Frame();
    // The key size decides the index: 4096 sits at index 2 of the RSA table, so the stale index 0
    // is replaced.
    EXPECT_EQ(app.rsaKeyBitsIndex, 2);
    EXPECT_EQ(app.rsaKeyBits, 4096);
    app.rsaKeyBits = 1000;  // a hand-edited profile
    ui.Frames(2);
    // A size that is not in the table gives index -1 and the size itself is kept, so a hand-edited
    // profile value survives.
    EXPECT_EQ(app.rsaKeyBitsIndex, -1);
    EXPECT_EQ(app.rsaKeyBits, 1000);
    app.keyType = 2;
    app.dsaBits = 4096;
    ui.Frames(2);
    EXPECT_EQ(app.dsaBitsIndex, -1);
    EXPECT_EQ(app.dsaBits, 4096);
}

TEST_F(CertTabTest, CollapsedHeadersDoNotStopTheTypeSwitchOrTheForcedValues) {
    app.certType = 3;
    ui.Frames(2);
    app.useExistingCA = true;
    app.signExternalCsr = true;
    ui.Frames(2);
    // These clicks close headers that were open, so the controls below them are no longer drawn.
    ASSERT_TRUE(ui.Click("Output & CA Options"));
    ASSERT_TRUE(ui.Click("Certificate Type"));
    EXPECT_FALSE(ui.HasWidget("Use Existing CA (skip CA generation)"));
    EXPECT_FALSE(ui.HasWidget("##certType"));
    app.certType = 0;  // as a profile load or another tab could leave it
    // Even with those controls hidden, going back to type 0 clears the CA-only flags and loads the
    // TLS template.
    ui.Frames(2);
    EXPECT_FALSE(app.isCaType);
    EXPECT_FALSE(app.useExistingCA);
    EXPECT_FALSE(app.signExternalCsr);
    EXPECT_EQ(std::string(app.cnfFilename), std::string(CERTAVO_BIN_DIR) + "/extensions/v3_tls.cnf");
}

TEST_F(CertTabTest, BuildIsBlockedByFindings) {
    app.subject[0] = '\0';
    // Both raw flags stay set, so the empty subject is not composed again and becomes a finding.
    app.subjectRawEdit = app.subjectRawShown = true;  // keep the empty line from being recomposed
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("Build OpenSSL Command"));
    EXPECT_EQ(app.statusText, "Cannot build: Fix highlighted problems first.");
    // A blocked Build writes the same message to the output pane and to the status line.
    EXPECT_EQ(app.outputText, app.statusText);
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_STREQ(app.opensslCommand, "");
    ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    EXPECT_EQ(app.statusText, "Cannot build: Fix highlighted problems first.");
    // Run with an empty preview tries to build first, so the same findings stop it before the
    // runner is reached.
    EXPECT_TRUE(ranCommands.empty());
}

TEST_F(CertTabTest, RunWithEmptyPreviewBuildsAndRunsInOneClick) {
    CopyBounded(app.pkcs8Password, "pw");
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    ASSERT_EQ(ranCommands.size(), 1u);
    EXPECT_EQ(ranCommands[0], app.opensslCommand);
    EXPECT_NE(ranCommands[0].find("openssl"), std::string::npos);
    ASSERT_FALSE(app.commandHistory.empty());
    EXPECT_EQ(app.commandHistory.back(), ranCommands[0]);
    // History is written to history.log in the working directory, one command per line, each
    // ending in a newline.
    EXPECT_EQ(ReadTestFile(dir / "history.log"), ranCommands[0] + "\n");
}

// A built preview runs without a look at the findings: here the request's key went away after Build.
TEST_F(CertTabTest, BuiltPreviewRunsUnchangedDespiteFindings) {
    app.certType = kCertCsr;
    CopyBounded(app.pkcs8Password, "pw");
    WriteTestFile(dir / "private.key", "key\n");
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Build OpenSSL Command"));
    const std::string built = app.opensslCommand;
    ASSERT_FALSE(built.empty());
    // The key file is deleted after Build, so any new check would produce a finding; Run still
    // hands the built text on as it is.
    std::remove((dir / "private.key").c_str());
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    EXPECT_EQ(ranCommands, std::vector<std::string>{built});
    EXPECT_EQ(app.commandHistory.back(), built);
}

// ---- Run against the real runner: only a preview that the form builds now is run ----

const char kNotTheForm[] =
    "Not run: the preview is not what the form builds now (edited, restored from History, or built before a "
    "change to the form). Press Build OpenSSL Command to run the form; the preview text can still be copied or "
    "exported as a script.";

class CertTabRunTest : public CertTabTest {
protected:
    // Runs commands for real: EC keys are quick to make, and the password is set before the two
    // frames that settle the form.
    void SetUp() override {
        CertTabTest::SetUp();
        certTabRunCommand = RunInternalCommand;
        app.keyType = kKeyEc;  // quick keys
        CopyBounded(app.pkcs8Password, "pw");
        ui.Frames(2);
    }
    // Every file in the work folder with its content.
    std::map<std::string, std::string> Files() const {
        // Maps each regular file's path to its content, so a refused Run can be shown to have left
        // every file the same.
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file()) files[entry.path().string()] = ReadTestFile(entry.path().string());
        return files;
    }
    void Tab(const char* name) {
        ASSERT_TRUE(ui.Click(name));
        ui.Frames(2);
    }
    void BuildAndRun() {
        ASSERT_TRUE(ui.Click("Build OpenSSL Command"));
        ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    }
    // The refused Run: the preview stays for copying or export, no file is touched, History and its file stay.
    void ExpectRefused(const std::string& preview, const std::map<std::string, std::string>& files,
                       const std::vector<std::string>& history) {
        EXPECT_EQ(app.statusText, kNotTheForm);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(app.outputText, kNotTheForm);
        EXPECT_EQ(std::string(app.opensslCommand), preview);
        EXPECT_EQ(Files(), files);
        EXPECT_EQ(app.commandHistory, history);
    }
};

// A request built and run, then the type switched to a CA with a CA password: the old request text is not run.
TEST_F(CertTabRunTest, StalePreviewIsRefusedUntilBuilt) {
    // A request built and run creates csr.csr; after that the type is switched to a CA-signed TLS
    // certificate with a CA password.
    app.certType = kCertCsr;
    app.csrNewKey = true;
    ui.Frames(3);
    BuildAndRun();
    const std::string request = app.opensslCommand;
    ASSERT_EQ(app.statusText, "CSR generated.");
    ASSERT_TRUE(FileExists(dir / "csr.csr"));

    app.certType = kCertCaSignedTls;
    CopyBounded(app.caPassword, "ca-pw");
    ui.Frames(3);
    const std::map<std::string, std::string> before = Files();
    ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    // The request text is still the preview, but it no longer matches the form, so Run refuses it
    // and does not make the CA key.
    ExpectRefused(request, before, {request});
    EXPECT_FALSE(FileExists(dir / app.caKeyFilename));

    // Built again, the CA text is what runs and what History records.
    BuildAndRun();
    const std::string ca = app.opensslCommand;
    EXPECT_NE(ca, request);
    EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
    EXPECT_NE(app.outputText.find("$ " + ca + "\n"), std::string::npos);
    EXPECT_TRUE(FileExists(dir / app.caKeyFilename));
    // After a fresh Build, History holds both commands in the order they ran, and so does its
    // file.
    EXPECT_EQ(app.commandHistory, (std::vector<std::string>{request, ca}));
    EXPECT_EQ(ReadTestFile(dir / "history.log"), request + "\n" + ca + "\n");
}

// A request command restored from History while the form holds a self-signed certificate.
TEST_F(CertTabRunTest, RestoredHistoryEntryIsRefused) {
    CopyBounded(app.keyFilename, "web.key");
    CopyBounded(app.certFilename, "web.crt");
    ui.Frames(2);
    BuildAndRun();
    const std::string selfSigned = app.opensslCommand;
    ASSERT_TRUE(FileExists(dir / "web.crt")) << app.statusText;
    const std::string restored =
        "openssl ecparam -name prime256v1 -genkey -noout -out \"app.key\" && openssl req -new -key \"app.key\" "
        "-out \"csr.csr\" -subj \"/CN=app.example\" -sha256";
    // Inserted at the front, so HistoryEntry/0 is the foreign request and HistoryEntry/1 is the
    // self-signed command the form builds.
    app.commandHistory.insert(app.commandHistory.begin(), restored);
    const std::vector<std::string> history = app.commandHistory;

    Tab("History");
    ASSERT_TRUE(ui.Click("HistoryEntry/0"));
    ASSERT_EQ(std::string(app.opensslCommand), restored);
    Tab("Certificate");
    const std::map<std::string, std::string> before = Files();
    ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    ExpectRefused(restored, before, history);

    // Restoring the entry that the form builds runs it again.
    Tab("History");
    ASSERT_TRUE(ui.Click("HistoryEntry/1"));
    Tab("Certificate");
    ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
    // Running the entry again removes its duplicate and appends it at the end, where it already
    // was, so History and its order stay the same.
    EXPECT_EQ(app.commandHistory, history);
    // The key file's content changes, so a new key was made; app.key from the foreign entry never
    // appears.
    EXPECT_NE(ReadTestFile(dir / "web.key"), before.at(dir / "web.key"));
    EXPECT_FALSE(FileExists(dir / "app.key"));
}

// A built preview edited by hand to other names, days and subject: nothing runs, nothing is written.
TEST_F(CertTabRunTest, EditedPreviewIsRefused) {
    ASSERT_TRUE(ui.Click("Build OpenSSL Command"));
    std::string edited = app.opensslCommand;
    // Each replacement must find its text in the built command; otherwise the edited preview would
    // not differ where the test expects.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"private.key", "edited.key"},
                                   {"cert.crt", "edited.crt"},
                                   {"-days 3650", "-days 7"},
                                   {"www.example", "x"}}) {
        const std::size_t at = edited.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        edited.replace(at, from.size(), to);
    }
    Tab("Command Preview");
    ASSERT_TRUE(ui.ReplaceText("##Command", edited, false));
    ASSERT_EQ(std::string(app.opensslCommand), edited);
    Tab("Certificate");
    ASSERT_TRUE(ui.Click("Run OpenSSL Command"));
    // Nothing had been written before the Run, so an empty snapshot and an empty History are what
    // must remain.
    ExpectRefused(edited, {}, {});
    EXPECT_FALSE(FileExists(dir / "history.log"));
}

TEST_F(CertTabTest, KeyAgreementCaGreysBothButtons) {
    app.certType = 3;
    // A CA with keyType 4 greys out both buttons, so the clicks' results are ignored and a later
    // check shows that nothing changed.
    app.keyType = 4;
    CopyBounded(app.pkcs8Password, "pw");
    ui.Frames(3);
    const std::string before = app.statusText;
    ui.Click("Build OpenSSL Command");
    ui.Click("Run OpenSSL Command");
    EXPECT_STREQ(app.opensslCommand, "");
    EXPECT_TRUE(ranCommands.empty());
    EXPECT_EQ(app.statusText, before);
}

TEST_F(CertTabTest, PfxPairingNeedsItsThreeFiles) {
    app.certType = 6;
    ui.Frames(3);
    // With the returned certificate filename empty, one of the three required names is missing, so
    // the pairing must stop with an error and write no PFX.
    app.returnedCertFilename[0] = '\0';
    ASSERT_TRUE(ui.Click("Build PFX from key + certificate"));
    EXPECT_EQ(app.statusText,
              "PFX pairing needs the key file, the returned certificate file, and a PFX output filename.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(FileExists(app.pfxFilename));
}

// A duplicate is removed before the command is appended at the end; when the list is long, the
// oldest entry is dropped once. With 40 entries and a duplicate, removing "cmd 5" leaves 39,
// dropping "cmd 0" leaves 38, and the append gives 39.
TEST(CommandHistoryTest, RunsKeepTheHistoryToItsCap) {
    TempDir dir;
    ScopedChdir in(dir.path());
    auto numbered = [](int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back("cmd " + std::to_string(i));
        return v;
    };
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::string command;
        std::size_t size;
        std::string first;
    };
    const Case cases[] = {
        {"duplicate moves to the end", {"a", "b", "c"}, "a", 3, "b"},
        {"new entry appended", {"a"}, "b", 2, "a"},
        {"33 + 1 gives 33", numbered(33), "new", 33, "cmd 1"},
        {"40 + 1 gives 40", numbered(40), "new", 40, "cmd 1"},
        {"40 with a duplicate shrinks by one", numbered(40), "cmd 5", 39, "cmd 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.commandHistory = c.before;
        AddCommandToHistory(c.command);
        EXPECT_EQ(app.commandHistory.size(), c.size);
        EXPECT_EQ(app.commandHistory.front(), c.first);
        EXPECT_EQ(app.commandHistory.back(), c.command);
        EXPECT_EQ(std::count(app.commandHistory.begin(), app.commandHistory.end(), c.command), 1);
        std::string file;
        for (const std::string& e : app.commandHistory) file += e + "\n";
        // The whole list is written out again, one entry per line, on each call.
        EXPECT_EQ(ReadTestFile(dir / "history.log"), file);
    }
    // A plain TEST has no TearDown, so the global state is reset here by hand.
    ResetAppState();
}

}  // namespace
