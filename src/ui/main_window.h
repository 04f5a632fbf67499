#pragma once

#include <string>

constexpr const char* kMainWindowTitle = "Certavo";
constexpr const char* kInspectFileDlgKey = "InspectFileDlg";
constexpr const char* kCnfFileDlgKey = "CnfFileDlg";

// Draws the whole workbench window; called once per frame inside an open ImGui frame.
void RenderGUI();

// Tab entry rule: the first draw of a tab after another one shows its label in the status line (Info).
void EnterTab(const char* label);

// A confirmed choice of the configuration dialog: both configuration paths, reload, new section list.
// A path that does not fit the 256-byte fields changes nothing and is reported.
void ApplyChosenCnfFile(const std::string& path);
