// One function per tab of the main window; each draws the tab's content inside its open tab item.
#pragma once

void DrawProfilesTab();
void DrawCertificateTab();
void DrawCommandPreviewTab();
void DrawCommandOutputTab();
void DrawCnfEditorTab();
void DrawSectionBuilderTab();
void DrawHistoryTab();
void DrawInspectTab();
void DrawCrlTab();
void DrawVerifyTab();
void DrawAboutTab();
void DrawSystemInfoTab();
