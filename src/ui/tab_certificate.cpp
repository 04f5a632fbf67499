// The Certificate tab: type switch, request block, configuration options and subjects on top; key and output
// options below (cert_options.cpp); then the findings and the Build and Run buttons.
//
// [SECTION] Type switch
// [SECTION] Buttons
// [SECTION] Drawing
#include <imgui.h>

#include <algorithm>
#include <string>

#include "cnf/cnf_load.h"
#include "generation/command_builder.h"
#include "generation/pkcs12_pairing.h"
#include "generation/runner.h"
#include "settings/app_state.h"
#include "settings/history.h"
#include "settings/status.h"
#include "ui/cert_form.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/status_bar.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/text_copy.h"

namespace {
constexpr const char* kBlocked = "Cannot build: Fix highlighted problems first.";
constexpr const char* kNotTheForm =
    "Not run: the preview is not what the form builds now (edited, restored from History, or built before a "
    "change to the form). Press Build OpenSSL Command to run the form; the preview text can still be copied or "
    "exported as a script.";
}  // namespace

// [SECTION] Type switch

void ApplyCertTypeSwitch() {
    AppState& s = app;
    if (s.certType == s.lastCertType) return;
    s.lastCertType = s.certType;
    RecomputeCertTypeFlags(s);
    if (!s.isCaType) s.createEndEntity = false;
    if (!HasCertTemplate(s.certType)) return;  // the request block has no template

    const CertTypeProps& type = certTypeProps[s.certType];
    const bool ca = s.isCaType;
    char* target = ca ? s.caCnfFilename : s.cnfFilename;
    const std::size_t targetSize = ca ? sizeof s.caCnfFilename : sizeof s.cnfFilename;
    const std::string path = std::string(s.exeDir) + "/extensions/" + type.templateFile;
    // A cut path would name another file, which "Save" of the .cnf Editor would then write.
    if (path.size() >= targetSize) {
        SetStatus("Path too long: " + path, kStatusError);
        return;
    }
    CopyBounded(target, targetSize, path);
    LoadCnfIntoEditor(target);
    ListCnfSections(s.cnfEditorText);
    s.sectionEditorOpen = false;

    const std::string expected = type.section;
    if (std::find(s.cnfSectionNames.begin(), s.cnfSectionNames.end(), expected) != s.cnfSectionNames.end())
        s.selectedSection = expected;
    else
        SetStatus("Template is missing expected section [" + expected + "] - using [" + s.selectedSection +
                      "]. Check the .cnf file.",
                  kStatusWarning);
    if (ca) s.eeSection = type.leafSection;
}

// [SECTION] Buttons

void (*certTabRunCommand)(const std::string& command) = RunInternalCommand;

namespace {
// False when the builder refused the form (it has set the status itself).
bool BuildCommand() {
    ApplyCertificateFormRules(app);
    if (BuildOpensslCommand(app.certType, app.subject, app.caSubject).empty()) return false;
    SetStatus("Command generated successfully", kStatusSuccess);
    return true;
}

// The preview text that Build would write now ("" when the builder refuses the form), cut as the preview is.
std::string CommandTheFormBuilds() {
    std::string refusal;
    char built[sizeof app.opensslCommand];
    CopyBounded(built, ComposeOpensslCommand(app.certType, app.subject, app.caSubject, refusal));
    return built;
}
}  // namespace

void PressBuildButton(bool problems) {
    if (problems) {
        SetOutputAndStatus(kBlocked, kStatusError);
        return;
    }
    BuildCommand();
}

void PressRunButton(bool problems) {
    ApplyCertificateFormRules(app);
    if (app.opensslCommand[0] == '\0') {
        SetOutputAndStatus("Click on Build OpenSSL Command first.", kStatusInfo);
        if (problems) {
            SetOutputAndStatus(kBlocked, kStatusError);
            return;
        }
        if (!BuildCommand()) return;
    } else if (CommandTheFormBuilds() != app.opensslCommand) {
        // The runner reads every value from the form: a text the form does not build would be shown as run
        // while other files are written.
        SetOutputAndStatus(kNotTheForm, kStatusError);
        return;
    }
    const std::string command = app.opensslCommand;
    app.outputText.clear();
    certTabRunCommand(command);
    if (app.opensslCommand[0] == '\0') return;
    AddCommandToHistory(command);
}

void PressBuildPfxButton() {
    const AppState& s = app;
    if (s.keyFilename[0] == '\0' || s.returnedCertFilename[0] == '\0' || s.pfxFilename[0] == '\0') {
        SetStatus("PFX pairing needs the key file, the returned certificate file, and a PFX output filename.",
                  kStatusError);
        return;
    }
    std::string error;
    BuildPfxFromKeyAndCert(s.keyFilename, s.returnedCertFilename, s.chainFilename, s.pfxFilename, s.pfxPassword, error);
}

// [SECTION] Drawing

namespace {

HelpRef CertHelp(const char* key) { return Help(certificateHelp, key); }

void DrawRequestBlock() {
    AppState& s = app;
    LabeledCheckbox("Generate a new key for this CSR", &s.csrNewKey, CertHelp("csrNewKey"));
    LabeledInputText("Subject Alt Names (SAN)", s.csrSanEntries, CertHelp("csrSanEntries"));
    ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), "%s",
                       "Send the .csr to the CA; keep the key file safe. SAN example: "
                       "DNS:www.example.com,IP:192.0.2.10");
    ImGui::Separator();
    ImGui::TextDisabled("%s", "After the CA returns your certificate");
    LabeledInputText("Returned certificate file", s.returnedCertFilename, CertHelp("returnedCertFilename"));
    LabeledInputText("CA / chain file (optional)", s.chainFilename, CertHelp("chainFilename"));
    LabeledInputText("PFX output file##pair", s.pfxFilename);
    LabeledPassword("PFX password##pair", s.pfxPassword);
    LabeledInputText("PFX Friendly Name##pair", s.pfxFriendlyName);
    if (LabeledButton("Build PFX from key + certificate", ImVec2(0, 0), CertHelp("pairPfxButton")))
        RunGuarded(PressBuildPfxButton);
}

void DrawCertificateTypeHeader() {
    AppState& s = app;
    if (!LabeledCollapsingHeader("Certificate Type", ImGuiTreeNodeFlags_DefaultOpen)) return;
    LabeledCombo("##certType", &s.certType, certTypeNames, kCertTypeCount, CertHelp("certType"));
    LabeledCombo("##KeyType", &s.keyType, keyTypeNames, kKeyTypeCount, CertHelp("KeyType"));
    // A changed type loads its template in this frame; the forced values follow at the top of the next.
    ApplyCertTypeSwitch();
    if (s.isCsrType) DrawRequestBlock();
}

void DrawConfigOptions() {
    AppState& s = app;
    LabeledCheckbox("Use Config file", &s.useConfig, Help(configHelp, "useConfig"));
    if (s.useConfig) {
        LabeledInputText("Config File", s.cfgFile, Help(configHelp, "cfgFile"));
        LabeledInputText("Config Section", s.selectedCfgSection, Help(configHelp, "cfgSection"));
    }
    if (s.createEndEntity) LabeledInputText("End-Entity Section (CA)", s.eeSection, Help(configHelp, "eeSectionCA"));
}

}  // namespace

void DrawCertValidationAndButtons() {
    ImGui::Separator();
    const std::vector<CertFinding> findings = ValidateCertForm(app);
    for (const CertFinding& f : findings) {
        if (f.text.empty()) continue;
        if (f.sameLine) ImGui::SameLine();
        ImGui::TextColored(f.color, "%s", f.text.c_str());
    }
    const bool problems = FindingsBlock(findings);
    // A CA cannot be made from a key-agreement key (DH, X25519, X448).
    ImGui::BeginDisabled(app.isCaType && app.isKeyAgreementKey);
    const bool build = LabeledButton("Build OpenSSL Command");
    ImGui::SameLine();
    const bool run = LabeledButton("Run OpenSSL Command");
    ImGui::EndDisabled();
    if (build) RunGuarded([problems] { PressBuildButton(problems); });
    if (run) RunGuarded([problems] { PressRunButton(problems); });
}

void DrawCertificateTab() {
    AppState& s = app;
    // Once a frame, whatever header is open: the switch and the forced values.
    ApplyCertificateFormRules(s);
    ApplyCertTypeSwitch();
    ImGui::BeginChild("CertEditorScroll", ImVec2(0, 0), true);
    DrawCertificateTypeHeader();
    DrawConfigOptions();
    if (LabeledCollapsingHeader("Subject", ImGuiTreeNodeFlags_DefaultOpen)) DrawSubjectEditor(false);
    if (s.isCaType && LabeledCollapsingHeader("CA Subject", ImGuiTreeNodeFlags_DefaultOpen)) DrawSubjectEditor(true);
    RecomputeKeyFlags(s);
    if (LabeledCollapsingHeader("Key Settings", ImGuiTreeNodeFlags_DefaultOpen)) DrawKeySettings();
    if (LabeledCollapsingHeader("Output & CA Options", ImGuiTreeNodeFlags_DefaultOpen)) DrawOutputOptions();
    DrawCertValidationAndButtons();
    ImGui::EndChild();
}
