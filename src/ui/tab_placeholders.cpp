// Empty bodies for the tabs not built yet; a tab's own file replaces its line here.
#include "ui/tabs.h"

void DrawCommandPreviewTab() {}
void DrawCommandOutputTab() {}
void DrawCnfEditorTab() {}
void DrawSectionBuilderTab() {}
void DrawHistoryTab() {}
void DrawAboutTab() {}
void DrawSystemInfoTab() {}
