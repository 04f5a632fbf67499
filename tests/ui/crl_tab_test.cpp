/*
 * Tests the CRL tab drawn headless, from whether the tab appears down to the revocation and CRL
 * files it writes in a temporary CA folder. DrawLoggedTab draws the tab in a fixed window while
 * ImGui logs its text into loggedText, which tests search for info lines. The fixture turns PKI on
 * and ready. MakeCaDir builds a CA folder with a chosen index.txt and optionally a CA key and
 * certificate, then types its path into the directory field. Tests then click buttons and check
 * the status, the selected entry and serial, index.txt, crlnumber and crl.pem, and read a
 * generated CRL back with the openssl command line.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ca/ca_directory.h"
#include "settings/app_state.h"
#include "support/ca_fixtures.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"
#include "ui/tabs.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

// Text drawn by the last frame of a harness that uses DrawLoggedTab.
std::string loggedText;

void DrawLoggedTab() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1500, 900));
    ImGui::Begin("CRL test window");
    ImGui::LogToBuffer();
    DrawCrlTab();
    // The buffer is read before LogFinish ends the capture, so loggedText holds this frame's text.
    loggedText = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
}

class CrlTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        // With both flags set, the main window offers the CRL tab.
        app.usePKI = app.pkiReady = true;
    }
    void TearDown() override { ResetAppState(); }

    // A CA directory with a key, a certificate and the given database.
    std::string MakeCaDir(const std::string& index, bool withCaFiles) {
        const std::string dir = tmp / "myCA";
        EXPECT_TRUE(InitCaDirectory(dir));
        // index.txt is overwritten after the folder is set up, so each test chooses its own
        // database.
        WriteTestFile(dir + "/index.txt", index);
        if (withCaFiles) WriteNewCa(dir, "/CN=UI CA");
        // snprintf keeps the path within the input buffer and always ends it with a terminator.
        std::snprintf(app.caBaseDirInput, sizeof app.caBaseDirInput, "%s", dir.c_str());
        return dir;
    }

    TempDir tmp;
};

TEST_F(CrlTabTest, TabAppearsOnlyWhenReadyAndAnnouncesItselfOnce) {
    app.pkiReady = false;
    {
        // This harness, drawn while PKI is not ready, is destroyed at the end of its block before
        // the second one is made.
        UiHarness ui;
        ui.Frames(2);
        EXPECT_FALSE(ui.HasWidget("CRL"));
    }
    app.pkiReady = true;
    UiHarness ui;
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("CRL"));
    // Opening the tab sets its name as an info status once, and later frames leave a newer status
    // alone.
    EXPECT_EQ(app.statusText, "CRL");
    EXPECT_EQ(app.statusLevel, kStatusInfo);
    app.statusText = "later message";
    ui.Frames(3);
    EXPECT_EQ(app.statusText, "later message");
    EXPECT_TRUE(ui.HasWidget("Generate CRL"));
}

TEST_F(CrlTabTest, NextUpdateDaysNeverBelowOne) {
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    // Both zero and a negative number are raised to one day.
    for (const char* typed : {"0", "-5"}) {
        ASSERT_TRUE(ui.ReplaceText("CRL Next Update (days)", typed));
        ui.Frame();
        EXPECT_EQ(app.crlNextUpdateDays, 1) << typed;
    }
    ASSERT_TRUE(ui.ReplaceText("CRL Next Update (days)", "30"));
    // A valid value such as 30 stays as typed.
    EXPECT_EQ(app.crlNextUpdateDays, 30);
}

TEST_F(CrlTabTest, PickingAnEntryFillsItsUpperCaseSerial) {
    app.indexEntries = {{"V", "0a", "/CN=first", "[V] 0a - /CN=first"},
                        {"R", "1a2b", "/CN=second", "[R] 1a2b (revoked) - /CN=second"}};
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    EXPECT_NE(loggedText.find("Select certificate"), std::string::npos);
    ASSERT_TRUE(ui.Click("##CRL_CertList"));
    ASSERT_TRUE(ui.Click("[R] 1a2b (revoked) - /CN=second"));
    EXPECT_EQ(app.selectedIndexEntry, 1);
    // The serial is upper-cased when copied, so 1a2b becomes 1A2B.
    EXPECT_STREQ(app.revokeSerialInput, "1A2B");
    EXPECT_EQ(app.statusText, "CRL: Selected certificate serial 1A2B for revocation.");
    EXPECT_EQ(app.statusLevel, kStatusInfo);
    ui.Frame();
    // After the next frame the combo preview shows the picked label.
    EXPECT_NE(loggedText.find("[R] 1a2b (revoked) - /CN=second"), std::string::npos);  // the preview
}

TEST_F(CrlTabTest, RepeatedLabelsPickTheRowClicked) {
    // The same serial registered twice gives two identical lines.
    const IndexEntry twin{"V", "1000", "/CN=twin", "[V] 1000 - /CN=twin"};
    // Two equal labels still need different IDs per row, or a click could not be told apart by
    // row.
    app.indexEntries = {twin, twin};
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("##CRL_CertList"));
    ASSERT_TRUE(ui.Click(twin.label));  // the later of two equal labels is the one recorded
    EXPECT_EQ(app.selectedIndexEntry, 1);
}

TEST_F(CrlTabTest, LongSerialIsCutToTheBuffer) {
    const std::string serial(80, 'a');
    app.indexEntries = {{"V", serial, "/CN=long", "[V] long"}};
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("##CRL_CertList"));
    ASSERT_TRUE(ui.Click("[V] long"));
    // Upper-cased, the 80 characters do not fit: the field keeps the first 63 plus its terminator,
    // while the status message repeats all 80.
    EXPECT_EQ(std::string(app.revokeSerialInput), std::string(63, 'A'));
    EXPECT_EQ(app.statusText, "CRL: Selected certificate serial " + std::string(80, 'A') + " for revocation.");
}

TEST_F(CrlTabTest, BlankSerialTouchesNoFile) {
    const std::string index = "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n";
    const std::string dir = MakeCaDir(index, true);
    // Spaces and a tab alone count as no serial.
    std::snprintf(app.revokeSerialInput, sizeof app.revokeSerialInput, "%s", "  \t ");
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("Revoke and Regenerate CRL"));
    EXPECT_EQ(app.statusText, "CRL: Please enter a certificate serial number to revoke.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_EQ(ReadTestFile(dir + "/index.txt"), index);
    EXPECT_FALSE(fs::exists(dir + "/crl/crl.pem"));
    // crlnumber still holds its starting value of 1000.
    EXPECT_EQ(ReadTestFile(dir + "/crlnumber"), "1000\n");
}

TEST_F(CrlTabTest, RevokeThenRegenerate) {
    const std::string index = "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n";
    for (bool caFiles : {false, true}) {
        SCOPED_TRACE(caFiles);
        // Each pass starts from a removed folder, so the first pass leaves nothing behind for the
        // second.
        fs::remove_all(tmp / "myCA");
        const std::string dir = MakeCaDir(index, caFiles);
        // The surrounding spaces are trimmed before the serial is matched against 1000 in
        // index.txt.
        std::snprintf(app.revokeSerialInput, sizeof app.revokeSerialInput, "%s", " 1000 ");
        UiHarness ui;
        ui.SetDraw(DrawLoggedTab);
        ui.Frames(2);
        // stderr is captured and thrown away so the openssl output does not clutter the test log.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(ui.Click("Revoke and Regenerate CRL"));
        testing::internal::GetCapturedStderr();
        // The click applies the typed directory to caBaseDir.
        EXPECT_EQ(app.caBaseDir, dir);
        // Without the CA's files nothing is revoked: the CRL could not follow.
        EXPECT_EQ(ReadTestFile(dir + "/index.txt").substr(0, 2), caFiles ? "R\t" : "V\t");
        if (caFiles) {
            EXPECT_EQ(app.statusText, "CRL: Certificate revoked and CRL regenerated.");
            EXPECT_EQ(app.statusLevel, kStatusInfo);
            EXPECT_TRUE(fs::exists(dir + "/crl/crl.pem"));
            ui.Frame();
            EXPECT_NE(loggedText.find("CRL file exists: Yes"), std::string::npos);
        } else {
            EXPECT_EQ(app.statusText, "CRL: CA certificate not found at: " + dir + "/cacert.pem");
            EXPECT_EQ(app.statusLevel, kStatusError);
        }
    }
}

// After a restart the CA password is empty: a revocation without it, or with a wrong one, changes nothing and
// says which password is needed and where it is typed.
TEST_F(CrlTabTest, RevokeWithoutTheCaKeyPasswordChangesNothing) {
    const std::string index = "V\t300101000000Z\t\t1000\tunknown\t/CN=a\n";
    const std::string dir = MakeCaDir(index, false);
    EvpPkeyPtr key = MakeKey("EC");
    CertParams params;
    params.subject = "/CN=UI CA";
    params.isCa = true;
    X509Ptr cert = MakeCert(params, key.get(), nullptr, nullptr);
    // The CA key is stored under the password right, so both an empty and a different password
    // must fail before anything is written.
    WriteCaFiles(dir, cert.get(), key.get(), "right");
    app.crlNextUpdateDays = 7;
    std::snprintf(app.revokeSerialInput, sizeof app.revokeSerialInput, "%s", "1000");
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    for (const char* password : {"", "wrong"}) {
        SCOPED_TRACE(password);
        std::snprintf(app.caPassword, sizeof app.caPassword, "%s", password);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(ui.Click("Revoke and Regenerate CRL"));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_NE(app.statusText.find("Nothing was revoked."), std::string::npos) << app.statusText;
        EXPECT_NE(app.statusText.find("\"CA's Key Password\" on the Certificate tab"), std::string::npos);
        EXPECT_EQ(ReadTestFile(dir + "/index.txt"), index);
        EXPECT_FALSE(fs::exists(dir + "/crl/crl.pem"));
        EXPECT_EQ(ReadTestFile(dir + "/crlnumber"), "1000\n");
    }
    std::snprintf(app.caPassword, sizeof app.caPassword, "%s", "right");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ui.Click("Revoke and Regenerate CRL"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.statusText, "CRL: Certificate revoked and CRL regenerated.");
    EXPECT_EQ(ReadTestFile(dir + "/index.txt").substr(0, 2), "R\t");
    // Only the successful run advances crlnumber, from 1000 to 1001.
    EXPECT_EQ(ReadTestFile(dir + "/crlnumber"), "1001\n");
}

TEST_F(CrlTabTest, GenerateAndLoadUseTheTypedDirectory) {
    const std::string dir = MakeCaDir("V\t300101000000Z\t\t1000\tunknown\t/CN=a\n", true);
    // The expected ecdsa-with-SHA384 signature below ties digest choice 1 to SHA-384.
    app.crlDigestIndex = 1;
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    EXPECT_NE(loggedText.find("Current CRL path: " + dir + "/crl/crl.pem"), std::string::npos) << loggedText;
    EXPECT_NE(loggedText.find("CRL file exists: No"), std::string::npos);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ui.Click("Generate CRL"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.statusText, "CRL generated successfully: " + dir + "/crl/crl.pem");
    // The CRL is read back with the openssl command line, its path quoted for the shell.
    ShellRun text = Shell("openssl crl -noout -text -in " + ShellQuote(dir + "/crl/crl.pem"));
    EXPECT_NE(text.output.find("ecdsa-with-SHA384"), std::string::npos);
    ASSERT_TRUE(ui.Click("Load Certificates"));
    // Loading turns the single line of index.txt into a single entry.
    EXPECT_EQ(app.statusText, "CRL: Loaded 1 certificates from index.txt.");
    ASSERT_EQ(app.indexEntries.size(), 1u);

    // The info lines follow what is typed, in the frame it is typed.
    std::snprintf(app.caBaseDirInput, sizeof app.caBaseDirInput, "%s", "  elsewhere ");
    ui.Frame();
    // The shown path trims the typed spaces and follows the field without any button press.
    EXPECT_NE(loggedText.find("Current CRL path: elsewhere/crl/crl.pem"), std::string::npos) << loggedText;
}

TEST_F(CrlTabTest, BlankDirectoryMeansDemoCa) {
    // The working directory moves into the temporary folder, so the relative demoCA folder is
    // created there.
    ScopedChdir cd(tmp.path());
    ASSERT_TRUE(InitCaDirectory("demoCA"));
    WriteTestFile("demoCA/index.txt", "V\t300101000000Z\t\t1000\tunknown\t/CN=demo\n");
    app.caBaseDirInput[0] = '\0';
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    // An empty directory field falls back to demoCA.
    EXPECT_NE(loggedText.find("Current CRL path: demoCA/crl/crl.pem"), std::string::npos);
    ASSERT_TRUE(ui.Click("Load Certificates"));
    EXPECT_EQ(app.caBaseDir, "demoCA");
    ASSERT_EQ(app.indexEntries.size(), 1u);
    EXPECT_EQ(app.indexEntries[0].label, "[V] 1000 - /CN=demo");
    ASSERT_TRUE(ui.Click("Generate CRL"));
    // demoCA has no CA certificate, so generating a CRL stops with this error.
    EXPECT_EQ(app.statusText, "CRL: CA certificate not found at: demoCA/cacert.pem");
}

// The open tooltip window, or null.
ImGuiWindow* OpenTooltip() {
    // Only an active tooltip counts, because windows from earlier frames stay in this list.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return w;
    return nullptr;
}

TEST_F(CrlTabTest, HintsShowTheirTextsWithTooltipsOff) {
    // Tooltips are turned off, yet each (?) hint must still show its text.
    app.showTooltips = false;
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    const std::pair<const char*, const char*> hints[] = {
        {"(?)##Generate CRL",
         "Generates a new CRL (crl.pem) for the selected CA.\n"
         "Uses the current index.txt and crlnumber from the CA directory.\n"
         "Publish the resulting crl.pem at your CRL URL (crlDistributionPoints)."},
        {"(?)##Load Certificates",
         "Reads index.txt from the CA directory and lists all known certificates.\n"
         "Select a certificate from the combo box to auto-fill its serial for revocation."},
        {"(?)##Revoke and Regenerate CRL",
         "Marks the specified certificate as revoked in index.txt and regenerates the CRL.\n"
         "Serial must match the hex serial recorded by the CA (no 0x prefix)."},
    };
    // The mouse is first parked away from every hint, so no tooltip is open at the start.
    ui.MoveMouse(ImVec2(1400, 850));
    ui.Frames(2);
    EXPECT_EQ(OpenTooltip(), nullptr);
    for (const auto& [hint, text] : hints) {
        SCOPED_TRACE(hint);
        ui.MoveMouse(ui.WidgetCenter(hint));
        ui.Frames(2);
        ImGuiWindow* tip = OpenTooltip();
        ASSERT_NE(tip, nullptr);
        // The tooltip holds exactly this text: what it drew has the text's size.
        ui.BeginFrame();
        const ImVec2 size = ImGui::CalcTextSize(text);
        ui.EndFrame();
        const ImVec2 drawn(tip->DC.CursorMaxPos.x - tip->DC.CursorStartPos.x,
                           tip->DC.CursorMaxPos.y - tip->DC.CursorStartPos.y);
        EXPECT_NEAR(drawn.x, size.x, 1.0f);
        EXPECT_NEAR(drawn.y, size.y, 1.0f);
    }
}

TEST_F(CrlTabTest, LastOfHundredThousandEntriesCanBePicked) {
    const int count = 100000;
    app.indexEntries.reserve(count);
    char serial[16];
    for (int i = 0; i < count; ++i) {
        // Starting at 0x10000000 keeps every serial at eight hex digits. The last, i = 99999, is
        // 0x10000000 + 0x1869F = 1001869f.
        std::snprintf(serial, sizeof serial, "%08x", 0x10000000 + i);
        app.indexEntries.push_back({"V", serial, "/CN=host", std::string("[V] ") + serial + " - /CN=host"});
    }
    UiHarness ui;
    ui.SetDraw(DrawLoggedTab);
    ui.Frames(2);
    ASSERT_TRUE(ui.Click("##CRL_CertList"));
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    ImGui::SetScrollY(popup, popup->ScrollMax.y);
    ui.Frames(2);
    // Scrolling is repeated after two frames so the popup reaches its real bottom before the last
    // row is clicked.
    ImGui::SetScrollY(popup, popup->ScrollMax.y);
    ui.Frames(2);
    const std::string last = app.indexEntries.back().label;
    ASSERT_TRUE(ui.Click(last));
    // The click picks the last of the 100000 entries, and its serial 1001869f is upper-cased on
    // copy.
    EXPECT_EQ(app.selectedIndexEntry, count - 1);
    EXPECT_STREQ(app.revokeSerialInput, "1001869F");
}

}  // namespace
