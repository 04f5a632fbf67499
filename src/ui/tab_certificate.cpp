// The Certificate tab: type switch, request block, configuration options and subjects on top; key and output
// options below (cert_options.cpp); then the findings and the Build and Run buttons.
//
// [SECTION] Type switch
// [SECTION] Buttons
// [SECTION] Drawing
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/status_bar.h"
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
#include "ui/tabs.h"
#include "ui/widget_rects.h"
#include "util/text_copy.h"

namespace {
constexpr const char* kBlocked = "Cannot build: Fix highlighted problems first.";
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
}  // namespace

void PressBuildButton(bool problems) {
    if (problems) {
        SetOutputAndStatus(kBlocked, kStatusError);
        return;
    }
    BuildCommand();
}

void PressRunButton(bool problems) {
    if (app.opensslCommand[0] == '\0') {
        SetOutputAndStatus("Click on Build OpenSSL Command first.", kStatusInfo);
        if (problems) {
            SetOutputAndStatus(kBlocked, kStatusError);
            return;
        }
        if (!BuildCommand()) return;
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

void InputField(const char* label, char* buf, std::size_t size, const char* helpKey, ImGuiInputTextFlags flags = 0) {
    ImGui::InputText(label, buf, size, flags);
    RecordWidgetRect(label);
    if (helpKey != nullptr) ShowHelpTooltip(certificateHelp, helpKey);
}

void DrawRequestBlock() {
    AppState& s = app;
    ImGui::Checkbox("Generate a new key for this CSR", &s.csrNewKey);
    RecordWidgetRect("Generate a new key for this CSR");
    ShowHelpTooltip(certificateHelp, "csrNewKey");
    InputField("Subject Alt Names (SAN)", s.csrSanEntries, sizeof s.csrSanEntries, "csrSanEntries");
    ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), "%s",
                       "Send the .csr to the CA; keep the key file safe. SAN example: "
                       "DNS:www.example.com,IP:192.0.2.10");
    ImGui::Separator();
    ImGui::TextDisabled("%s", "After the CA returns your certificate");
    InputField("Returned certificate file", s.returnedCertFilename, sizeof s.returnedCertFilename,
               "returnedCertFilename");
    InputField("CA / chain file (optional)", s.chainFilename, sizeof s.chainFilename, "chainFilename");
    InputField("PFX output file##pair", s.pfxFilename, sizeof s.pfxFilename, nullptr);
    InputField("PFX password##pair", s.pfxPassword, sizeof s.pfxPassword, nullptr, ImGuiInputTextFlags_Password);
    InputField("PFX Friendly Name##pair", s.pfxFriendlyName, sizeof s.pfxFriendlyName, nullptr);
    const bool pressed = ImGui::Button("Build PFX from key + certificate");
    RecordWidgetRect("Build PFX from key + certificate");
    ShowHelpTooltip(certificateHelp, "pairPfxButton");
    if (pressed) RunGuarded(PressBuildPfxButton);
}

void DrawCertificateTypeHeader() {
    AppState& s = app;
    const bool open = ImGui::CollapsingHeader("Certificate Type", ImGuiTreeNodeFlags_DefaultOpen);
    RecordWidgetRect("Certificate Type");
    if (!open) return;
    ImGui::Combo("##certType", &s.certType, certTypeNames, static_cast<int>(std::size(certTypeNames)));
    RecordWidgetRect("##certType");
    ShowHelpTooltip(certificateHelp, "certType");
    ImGui::Combo("##KeyType", &s.keyType, keyTypeNames, static_cast<int>(std::size(keyTypeNames)));
    RecordWidgetRect("##KeyType");
    ShowHelpTooltip(certificateHelp, "KeyType");
    // A changed type takes effect in this frame, before anything below reads the flags.
    ApplyCertTypeSwitch();
    ApplyCertificateFormRules(s);
    if (s.isCsrType) DrawRequestBlock();
}

void GrowableField(const char* label, std::string& text) {
    ImGui::InputText(label, &text[0], text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                     ResizeStringBufferCallback, &text);
    RecordWidgetRect(label);
}

void DrawConfigOptions() {
    AppState& s = app;
    ImGui::Checkbox("Use Config file", &s.useConfig);
    RecordWidgetRect("Use Config file");
    ShowHelpTooltip(configHelp, "useConfig");
    if (s.useConfig) {
        ImGui::InputText("Config File", s.cfgFile, sizeof s.cfgFile);
        RecordWidgetRect("Config File");
        ShowHelpTooltip(configHelp, "cfgFile");
        GrowableField("Config Section", s.selectedCfgSection);
        ShowHelpTooltip(configHelp, "cfgSection");
    }
    if (s.createEndEntity) GrowableField("End-Entity Section (CA)", s.eeSection);
    ShowHelpTooltip(configHelp, "eeSectionCA");
}

}  // namespace

void DrawCertValidationAndButtons() {
    ImGui::Separator();
    ApplyCertificateFormRules(app);
    const std::vector<CertFinding> findings = ValidateCertForm(app);
    for (const CertFinding& f : findings) {
        if (f.text.empty()) continue;
        if (f.sameLine) ImGui::SameLine();
        ImGui::TextColored(f.color, "%s", f.text.c_str());
    }
    const bool problems = FindingsBlock(findings);
    // A CA cannot be made from a key-agreement key (DH, X25519, X448).
    ImGui::BeginDisabled(app.isCaType && app.isKeyAgreementKey);
    const bool build = ImGui::Button("Build OpenSSL Command");
    RecordWidgetRect("Build OpenSSL Command");
    ImGui::SameLine();
    const bool run = ImGui::Button("Run OpenSSL Command");
    RecordWidgetRect("Run OpenSSL Command");
    ImGui::EndDisabled();
    if (build) RunGuarded([problems] { PressBuildButton(problems); });
    if (run) RunGuarded([problems] { PressRunButton(problems); });
}

void DrawCertificateTab() {
    AppState& s = app;
    // The switch and the forced values hold whatever header is open.
    ApplyCertificateFormRules(s);
    ApplyCertTypeSwitch();
    ImGui::BeginChild("CertEditorScroll", ImVec2(0, 0), true);
    DrawCertificateTypeHeader();
    DrawConfigOptions();
    bool open = ImGui::CollapsingHeader("Subject", ImGuiTreeNodeFlags_DefaultOpen);
    RecordWidgetRect("Subject");
    if (open) DrawSubjectEditor(false);
    if (s.isCaType) {
        open = ImGui::CollapsingHeader("CA Subject", ImGuiTreeNodeFlags_DefaultOpen);
        RecordWidgetRect("CA Subject");
        if (open) DrawSubjectEditor(true);
    }
    RecomputeKeyFlags(s);
    open = ImGui::CollapsingHeader("Key Settings", ImGuiTreeNodeFlags_DefaultOpen);
    RecordWidgetRect("Key Settings");
    if (open) DrawKeySettings();
    open = ImGui::CollapsingHeader("Output & CA Options", ImGuiTreeNodeFlags_DefaultOpen);
    RecordWidgetRect("Output & CA Options");
    if (open) DrawOutputOptions();
    DrawCertValidationAndButtons();
    ImGui::EndChild();
}
