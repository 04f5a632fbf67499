// "Command Preview" tab: the command chain as built (editable by hand), the script export and the clipboard.
#include <imgui.h>

#include <cfloat>
#include <string>

#include "generation/command_builder.h"
#include "generation/script_export.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "settings/status.h"
#include "ui/confirm.h"
#include "ui/guard.h"
#include "ui/help.h"
#include "ui/status_bar.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/files.h"
#include "util/text_copy.h"

namespace {

const char* const kShellModeNames[kShellModeCount] = {"Windows CMD (.bat)", "Unix Bash (.sh)", "PowerShell (.ps1)",
                                                      "Zsh (.zsh)"};

// Only a name that ends in one of the four script extensions follows the mode; any other name is the user's.
void FollowShellMode() {
    if (app.shellMode == app.lastShellMode) return;
    if (IsValidShellMode(app.shellMode)) {
        const std::string name = app.scriptExportName;
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            const std::string ending = name.substr(dot);
            for (int mode = 0; mode < kShellModeCount; ++mode) {
                if (ending != ScriptExtension(mode)) continue;
                CopyBounded(app.scriptExportName, name.substr(0, dot) + ScriptExtension(app.shellMode));
                break;
            }
        }
    }
    app.lastShellMode = app.shellMode;
}

void ExportPressed() {
    const std::string name = app.scriptExportName;
    if (FileExists(name)) {
        RequestConfirmation("The file '" + name + "' already exists.\nOverwrite it?", "Overwrite", "Cancel",
                            [name] { ExportScript(name); });
        return;
    }
    ExportScript(name);
}

}  // namespace

void DrawCommandPreviewTab() {
    // A mode loaded from a profile before the first drawing is not a change.
    if (app.lastShellMode == -1) app.lastShellMode = app.shellMode;

    ImGui::TextUnformatted("Command:");
    LabeledInputTextMultiline("##Command", app.opensslCommand, ImVec2(-FLT_MIN, 150),
                              Help(commandHelp, "opensslCommand"));
    LabeledCombo("Script Mode", &app.shellMode, kShellModeNames, kShellModeCount, Help(commandHelp, "shellMode"));
    FollowShellMode();

    // Every frame, so clearing the field brings the default back at once.
    if (app.certFilename[0] != '\0' && app.scriptExportName[0] == '\0')
        CopyBounded(app.scriptExportName,
                    ReplaceFinalExtension(app.certFilename, std::string("_script") + ScriptExtension(app.shellMode)));
    LabeledInputText("Script Name", app.scriptExportName, Help(commandHelp, "scriptExportName"));

    if (LabeledButton("Export to Script", ImVec2(0, 0), Help(commandHelp, "exportScript"))) RunGuarded(ExportPressed);
    ImGui::SameLine();
    if (LabeledButton("Copy to Clipboard")) {
        RunGuarded([] {
            CopyToClipboard(app.opensslCommand);
            SetStatus("Command copied to clipboard", kStatusSuccess);
        });
    }
}
