// Verify tab, headless: the press, the result block that stays until the next press, the hidden CRL field.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "settings/app_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"
#include "ui/tabs.h"
#include "ui/widget_rects.h"
#include "util/text_copy.h"

namespace {

const char* const kHost = "VerifyHost";

class VerifyTabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TempDir();
        // A self-signed certificate whose name is made of format directives: it must show as text.
        const std::string cmd = "cd '" + pki_->path() +
                                "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
                                " -keyout self.key -out self.pem -days 30 -subj '/CN=%s%n%s' 2>&1";
        std::string out;
        ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override {
        ResetAppState();
        // A tooltip's End() ends ImGui's text capture that the checks read; the texts are tested elsewhere.
        app.showTooltips = false;
        // The default paths (demoCA/...) are relative: here they name nothing.
        cwd_ = std::make_unique<ScopedChdir>(pki_->path());
        ui_.SetDraw([this] { Draw(); });
    }
    void TearDown() override {
        cwd_.reset();
        ResetAppState();
    }

    // The tab in a window of its own; everything it renders as text is captured for the checks.
    void Draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin(kHost, nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::LogToBuffer();
        DrawVerifyTab();
        shown_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    }

    bool Shows(const std::string& text) const { return shown_.find(text) != std::string::npos; }

    // True when some text of the host window was drawn in this colour in the last frame.
    static bool DrawnIn(const ImVec4& colour) {
        const ImU32 col = ImGui::ColorConvertFloat4ToU32(colour);
        const ImGuiWindow* w = ImGui::FindWindowByName(kHost);
        if (w == nullptr) return false;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == col) return true;
        return false;
    }

    void Press() { ui_.Click("Verify certificate"); }

    static std::string SelfPem() { return pki_->path() + "/self.pem"; }

    static TempDir* pki_;
    std::unique_ptr<ScopedChdir> cwd_;
    UiHarness ui_;
    std::string shown_;
};
TempDir* VerifyTabTest::pki_ = nullptr;

const ImVec4 kOkColour(0.3f, 1.0f, 0.3f, 1.0f);
const ImVec4 kFailColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kNoteColour(0.6f, 0.6f, 0.6f, 1.0f);

TEST_F(VerifyTabTest, SuccessShowsVerdictAndChainAsText) {
    CopyBounded(app.verifyCertFile, SelfPem());
    CopyBounded(app.verifyCaFile, SelfPem());
    ui_.Frame();
    EXPECT_FALSE(Shows("VALID"));  // nothing before the first press
    Press();

    EXPECT_TRUE(app.verifyDone);
    EXPECT_TRUE(app.verifyOk);
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    EXPECT_EQ(app.statusText, "VALID - chain of 1 certificate(s)");
    EXPECT_TRUE(Shows("VALID - chain of 1 certificate(s)"));
    EXPECT_TRUE(DrawnIn(kOkColour));
    EXPECT_FALSE(DrawnIn(kFailColour));
    EXPECT_TRUE(Shows("Built chain:"));
    EXPECT_TRUE(Shows("depth 0: /CN=%s%n%s   (issued by /CN=%s%n%s)")) << shown_;
    EXPECT_FALSE(Shows("(no chain could be built)"));
    EXPECT_FALSE(Shows("Revocation was checked"));
}

TEST_F(VerifyTabTest, EmptyCertificatePathFailsAndClearsTheEarlierChain) {
    CopyBounded(app.verifyCertFile, SelfPem());
    CopyBounded(app.verifyCaFile, SelfPem());
    ui_.Frame();
    Press();
    ASSERT_EQ(app.verifyChain.size(), 1u);

    app.verifyCertFile[0] = '\0';
    ui_.Frame();
    Press();
    EXPECT_FALSE(app.verifyOk);
    EXPECT_TRUE(app.verifyChain.empty());
    EXPECT_EQ(app.verifyResultText, "FAILED: no certificate file given.");
    EXPECT_EQ(app.statusText, "FAILED: no certificate file given.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_TRUE(Shows("FAILED: no certificate file given."));
    EXPECT_TRUE(DrawnIn(kFailColour));
    EXPECT_TRUE(Shows("(no chain could be built)"));
    EXPECT_FALSE(Shows("Built chain:"));
}

TEST_F(VerifyTabTest, FailureWithAPartialChainListsIt) {
    CopyBounded(app.verifyCertFile, SelfPem());
    ui_.Frame();
    // The default trust file does not exist here: fails before any chain.
    Press();
    EXPECT_EQ(app.verifyResultText, "FAILED: no trust-anchor certificates could be read from: demoCA/cacert.pem");
    EXPECT_TRUE(Shows("(no chain could be built)"));

    // A trust file that is not the issuer: the chain holds the leaf alone.
    const std::string other = pki_->path() + "/other.pem";
    std::string out;
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" +
                             pki_->path() + "/other.key' -out '" + other + "' -days 30 -subj /CN=Other 2>&1",
                         &out),
              0)
        << out;
    CopyBounded(app.verifyCaFile, other);
    Press();
    EXPECT_FALSE(app.verifyOk);
    EXPECT_TRUE(Shows("FAILED at depth 0 (/CN=%s%n%s): ")) << shown_;
    EXPECT_TRUE(Shows("Built chain:"));
    EXPECT_TRUE(Shows("depth 0: /CN=%s%n%s"));
    EXPECT_FALSE(Shows("(no chain could be built)"));
}

TEST_F(VerifyTabTest, CrlSnapshotStaysUntilTheNextPress) {
    CopyBounded(app.verifyCertFile, SelfPem());
    CopyBounded(app.verifyCaFile, SelfPem());
    ui_.Frame();
    ui_.Click("Check revocation (CRL)");
    ASSERT_TRUE(app.verifyCheckCrl);
    Press();
    // The default CRL path is missing, so this failed before the CRL was read; the note shows all the same.
    EXPECT_EQ(app.verifyResultText,
              "FAILED: revocation checking is ON but the CRL could not be read: demoCA/crl/crl.pem");
    EXPECT_TRUE(app.verifyCrlChecked);
    EXPECT_TRUE(Shows("Revocation was checked (leaf) against the CRL."));
    EXPECT_TRUE(DrawnIn(kNoteColour));

    // Unticking and editing change nothing in the block.
    ui_.Click("Check revocation (CRL)");
    ASSERT_FALSE(app.verifyCheckCrl);
    ASSERT_TRUE(ui_.ReplaceText("Certificate to verify", "elsewhere.pem"));
    EXPECT_EQ(std::string(app.verifyCertFile), "elsewhere.pem");
    ui_.Frame();
    EXPECT_TRUE(Shows("Revocation was checked (leaf) against the CRL."));
    EXPECT_TRUE(Shows("FAILED: revocation checking is ON but the CRL could not be read: demoCA/crl/crl.pem"));

    CopyBounded(app.verifyCertFile, SelfPem());
    Press();
    EXPECT_FALSE(app.verifyCrlChecked);
    EXPECT_TRUE(app.verifyOk);
    EXPECT_FALSE(Shows("Revocation was checked"));
}

TEST_F(VerifyTabTest, CrlFieldIsHiddenWhileUntickedAndKeepsItsText) {
    ui_.Frame();
    ui_.Frame();
    EXPECT_FALSE(Shows("CRL file"));
    ui_.Click("Check revocation (CRL)");
    EXPECT_TRUE(Shows("CRL file"));
    ASSERT_TRUE(ui_.ReplaceText("CRL file", "my.crl"));
    EXPECT_EQ(std::string(app.verifyCrlFile), "my.crl");

    ui_.Click("Check revocation (CRL)");
    EXPECT_FALSE(Shows("CRL file"));
    EXPECT_EQ(std::string(app.verifyCrlFile), "my.crl");

    ui_.Click("Check revocation (CRL)");
    EXPECT_TRUE(Shows("CRL file"));
    CopyBounded(app.verifyCertFile, SelfPem());
    CopyBounded(app.verifyCaFile, SelfPem());
    Press();
    EXPECT_EQ(app.verifyResultText, "FAILED: revocation checking is ON but the CRL could not be read: my.crl");
}

TEST_F(VerifyTabTest, TabIsReachedFromTheMainWindow) {
    CopyBounded(app.verifyCertFile, SelfPem());
    CopyBounded(app.verifyCaFile, SelfPem());
    ui_.SetDraw([] { RenderGUI(); });  // the whole window: tab bar and status line
    ui_.Frames(2);
    ASSERT_TRUE(ui_.Click("Verify"));
    EXPECT_EQ(app.statusText, "Verify");
    ASSERT_TRUE(ui_.Click("Verify certificate"));
    EXPECT_TRUE(app.verifyOk);
    EXPECT_EQ(app.statusText, "VALID - chain of 1 certificate(s)");
    EXPECT_EQ(app.statusLevel, kStatusSuccess);
    ui_.Frames(2);
}

}  // namespace
