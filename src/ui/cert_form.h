// The units of the Certificate tab: type switch, subject editors, key and output options, validation and
// the two buttons. The pure rules take the state as an argument so that tests can run them on their own.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

struct AppState;

// ---- type switch and forced values ----
// When certType differs from lastCertType: derived flags, template file, sections, end-entity section.
void ApplyCertTypeSwitch();
// The values the form forces and the derived flags, whatever header is open; also brings the indices that
// pick table entries into range. Runs every frame the tab draws and before Build and Run.
void ApplyCertificateFormRules(AppState& state);

// ---- validation ----
struct CertFinding {
    std::string text;  // empty: blocks without a line of its own (the form shows it beside the field)
    ImVec4 color;
    bool blocks = false;
    bool sameLine = false;  // drawn on the line of the previous item
};
std::vector<CertFinding> ValidateCertForm(const AppState& state);
bool FindingsBlock(const std::vector<CertFinding>& findings);

// ---- buttons ----
void PressBuildButton(bool problems);
// Runs the preview only when it is the text the form builds now (an empty preview is built first); any other
// text is refused, since the runner takes every value from the form.
void PressRunButton(bool problems);
void PressBuildPfxButton();
// What "Run" hands the command to (the internal runner); tests put a spy here.
extern void (*certTabRunCommand)(const std::string& command);

// ---- drawing ----
void DrawSubjectEditor(bool caParty);
void DrawKeySettings();
void DrawOutputOptions();
void DrawCertValidationAndButtons();

// ---- size lists (ImGui 1.86 item-getter shape) ----
bool GetRsaBitsItem(void* data, int index, const char** text);
bool GetDsaBitsItem(void* data, int index, const char** text);
bool GetDhBitsItem(void* data, int index, const char** text);
// Position of size in list, -1 when it is not there.
int SizeListIndex(const int* list, int count, int size);
