// Verify tab: certificate, trust file, optional intermediates and CRL; the verdict and the built chain of the
// last press stay on screen until the next one.
#include <imgui.h>

#include "inspect/verify_chain.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/tabs.h"
#include "ui/widgets.h"

namespace {

const ImVec4 kOkColour(0.3f, 1.0f, 0.3f, 1.0f);
const ImVec4 kFailColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kNoteColour(0.6f, 0.6f, 0.6f, 1.0f);

HelpRef VerifyHelp(const char* key) { return Help(certificateHelp, key); }

void RunVerification() {
    app.verifyDone = true;
    app.verifyCrlChecked = app.verifyCheckCrl;
    if (app.verifyCertFile[0] != '\0') {
        app.verifyOk =
            VerifyCertificateChain(app.verifyCertFile, app.verifyCaFile, app.verifyUntrustedFile, app.verifyCrlFile,
                                   app.verifyCheckCrl, app.verifyResultText, app.verifyChain);
    } else {
        app.verifyOk = false;
        app.verifyChain.clear();
        app.verifyResultText = "FAILED: no certificate file given.";
    }
    SetStatus(app.verifyResultText, app.verifyOk ? kStatusSuccess : kStatusError);
}

// Verdict and chain lines hold subjects and paths from outside: always drawn through "%s".
void DrawResult() {
    ImGui::Separator();
    ImGui::TextColored(app.verifyOk ? kOkColour : kFailColour, "%s", app.verifyResultText.c_str());
    if (app.verifyCrlChecked) ImGui::TextColored(kNoteColour, "%s", "Revocation was checked (leaf) against the CRL.");
    if (!app.verifyChain.empty()) {
        ImGui::TextUnformatted("Built chain:");
        for (size_t i = 0; i < app.verifyChain.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            ImGui::BulletText("%s", app.verifyChain[i].c_str());
            ImGui::PopID();
        }
    } else if (!app.verifyOk) {
        ImGui::TextColored(kNoteColour, "%s", "(no chain could be built)");
    }
}

}  // namespace

void DrawVerifyTab() {
    LabeledInputText("Certificate to verify", app.verifyCertFile, VerifyHelp("verifyCertFile"));
    LabeledInputText("CA / trust file", app.verifyCaFile, VerifyHelp("verifyCaFile"));
    LabeledInputText("Intermediates file (optional)", app.verifyUntrustedFile, VerifyHelp("verifyUntrustedFile"));

    LabeledCheckbox("Check revocation (CRL)", &app.verifyCheckCrl, VerifyHelp("verifyCheckCrl"));
    // Hidden, not cleared: the path is used again when the box is ticked.
    if (app.verifyCheckCrl) LabeledInputText("CRL file", app.verifyCrlFile, VerifyHelp("verifyCrlFile"));

    if (LabeledButton("Verify certificate", ImVec2(0, 0), VerifyHelp("verifyButton"))) RunGuarded(RunVerification);

    if (app.verifyDone) DrawResult();
}
