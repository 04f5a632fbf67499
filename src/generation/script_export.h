// The command preview saved as a script for one of the four shells. ExportScript reports through the status
// line; the other functions are pure.
#pragma once

#include <string>

// ".bat", ".sh", ".ps1", ".zsh" for the ShellMode; "" outside the table.
const char* ScriptExtension(int shellMode);

// The command chain as Bash and Zsh can run it: outside double quotes, "-passout pass:********" reads the
// password from CERTAVO_PFX_PASSWORD, `-CAkey "K"` and a later `-inkey "K"` of the same key read the CA key's
// pass phrase from CERTAVO_CA_PASSWORD when that is set, and the whole commands `del "X"` and
// `copy /b "K" + "C" "B"` become
// rm and cat. Anything else, a hand-edited text included, is kept as it stands.
std::string AdaptCommandForPosixShell(const std::string& command, bool* usesPassword = nullptr);

// Writes the header for shellMode, an empty line, opensslCommand and LF (LF only) to path by replace-by-rename:
// "Script exported to: " + path (Success) or "Failed to write: " + path (Error, the old file kept). A new
// Bash or Zsh script is executable (0777 less the umask); an existing file keeps its mode.
bool ExportScript(const std::string& path);

// "build_" + local "%Y-%m-%d_%H%M%S" + ".sh" or ".bat".
std::string MakeDefaultScriptName(bool unixShell);
