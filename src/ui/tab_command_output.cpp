// "Command Output" tab: the transcript of the last run, and its clipboard copy.
#include <imgui.h>

#include "settings/app_state.h"
#include "settings/status.h"
#include "ui/guard.h"
#include "ui/status_bar.h"
#include "ui/tabs.h"
#include "ui/widgets.h"

// Draws outputText with an explicit end pointer and no format parsing, so '%' characters in
// OpenSSL output show literally. The child is 200 pixels high and scrolls for long transcripts.
void DrawCommandOutputTab() {
    ImGui::TextWrapped("%s", "OpenSSL Output:");
    ImGui::BeginChild("##Output", ImVec2(0, 200), true);
    ImGui::TextUnformatted(app.outputText.c_str(), app.outputText.c_str() + app.outputText.size());
    ImGui::EndChild();
    AfterWidget("##Output");

    ImGui::Separator();
    if (LabeledButton("Copy to Clipboard")) {
        RunGuarded([] {
            CopyToClipboard(app.outputText);
            SetStatus("Command output copied to clipboard", kStatusSuccess);
        });
    }
}
