// "History" tab: the commands run so far, newest first; restore one into the preview, clear, export.
#include <imgui.h>

#include <string>

#include "settings/app_state.h"
#include "settings/history.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/file_replace.h"
#include "util/text_copy.h"

namespace {

// History exports report nothing; a path that cannot be written is left alone.
void ExportLines(const std::string& text) {
    std::string err;
    WriteFileAtomic(app.exportAsFile, text, kPublicFileMode, err);
}

// Newest first. Only the rows in view are drawn: each is one line of the same height, as the clipper needs.
void DrawEntries() {
    const int count = static_cast<int>(app.commandHistory.size());
    ImGuiListClipper clipper;
    clipper.Begin(count);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const int i = count - 1 - row;
            ImGui::PushID(i);
            const std::string& command = app.commandHistory[static_cast<std::size_t>(i)];
            const std::string label = "HistoryEntry/" + std::to_string(i);
            if (SelectableText(label.c_str(), command, i == app.selectedHistoryIndex)) {
                app.selectedHistoryIndex = i;
                // Restored as it stands, without a rebuild; Run runs it only when the form builds the same text.
                CopyBounded(app.opensslCommand, command);
            }
            ImGui::PopID();
        }
    }
}

}  // namespace

void DrawHistoryTab() {
    ImGui::TextWrapped("%s", "Click a command to restore it to the preview box:");
    ImGui::BeginChild("##HistoryList", ImVec2(0, 200), true);
    DrawEntries();
    ImGui::EndChild();
    AfterWidget("##HistoryList", Help(historyHelp, "historyList"));

    if (LabeledButton("Clear History", ImVec2(0, 0), Help(historyHelp, "clearHistory"))) {
        RunGuarded([] {
            app.commandHistory.clear();
            SaveHistory();
            app.selectedHistoryIndex = -1;
        });
    }

    ImGui::Separator();
    LabeledInputText("Export As", app.exportAsFile, Help(historyHelp, "exportAsFile"));
    if (LabeledButton("Export All History", ImVec2(0, 0), Help(historyHelp, "exportAll"))) {
        RunGuarded([] {
            std::string text;
            for (const std::string& command : app.commandHistory) text += command + "\n";
            ExportLines(text);
        });
    }
    ImGui::SameLine();
    if (LabeledButton("Export Selected", ImVec2(0, 0), Help(historyHelp, "exportSelected"))) {
        RunGuarded([] {
            const int index = app.selectedHistoryIndex;
            if (index < 0 || index >= static_cast<int>(app.commandHistory.size())) return;
            ExportLines(app.commandHistory[static_cast<std::size_t>(index)] + "\n");
        });
    }
}
