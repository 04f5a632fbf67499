#include "generation/script_export.h"

#include <ctime>
#include <set>

#include "settings/app_state.h"
#include "settings/kinds.h"
#include "settings/status.h"
#include "util/file_replace.h"
#include "util/time.h"

namespace {

const std::string kPasswordMask = "-passout pass:********";
const std::string kPasswordFromEnv = "-passout env:CERTAVO_PFX_PASSWORD";
const char* const kPasswordCheck =
    ": \"${CERTAVO_PFX_PASSWORD:?Set CERTAVO_PFX_PASSWORD to the PKCS#12 password first.}\"\n";
// The CA key may be clear or encrypted: the pass phrase is passed only when the variable is set, and openssl
// asks on the terminal otherwise. Each expansion is one word or none, in Bash and in Zsh alike.
const std::string kCaKeyOption = "-CAkey ";
// The PKCS#12 step reads the same CA key when it bundles it.
const std::string kInKeyOption = "-inkey ";
const char* const kCaPassFromEnv = " ${CERTAVO_CA_PASSWORD:+-passin} ${CERTAVO_CA_PASSWORD:+env:CERTAVO_CA_PASSWORD}";

// Position just past a double-quoted word starting at pos, or npos.
std::size_t QuotedWordEnd(const std::string& text, std::size_t pos) {
    if (pos >= text.size() || text[pos] != '"') return std::string::npos;
    const std::size_t close = text.find('"', pos + 1);
    return close == std::string::npos ? std::string::npos : close + 1;
}

// `OPTION"K"` at pos (option with its trailing space), as a whole option: its end, or npos.
std::size_t KeyOptionEnd(const std::string& text, std::size_t pos, const std::string& option) {
    if ((pos > 0 && text[pos - 1] != ' ') || text.compare(pos, option.size(), option) != 0) return std::string::npos;
    return QuotedWordEnd(text, pos + option.size());
}

bool CommandEndsAt(const std::string& text, std::size_t pos) {
    return pos == text.size() || text.compare(pos, 4, " && ") == 0;
}

// `del "X"` at pos, as a whole command: its replacement and end, or false.
bool MatchDel(const std::string& text, std::size_t pos, std::string& out, std::size_t& end) {
    if (text.compare(pos, 4, "del ") != 0) return false;
    const std::size_t target = pos + 4;
    end = QuotedWordEnd(text, target);
    if (end == std::string::npos || !CommandEndsAt(text, end)) return false;
    out = "rm -f -- " + text.substr(target, end - target);
    return true;
}

// `copy /b "K" + "C" "B"`, or `copy /b "K" "B"` before a DER certificate is appended as PEM: the bundle is
// removed first so that the umask, not an old file's mode, decides who may read it.
bool MatchCopy(const std::string& text, std::size_t pos, std::string& out, std::size_t& end) {
    if (text.compare(pos, 8, "copy /b ") != 0) return false;
    std::string sources;
    std::size_t word = pos + 8;
    for (;;) {
        const std::size_t wordEnd = QuotedWordEnd(text, word);
        if (wordEnd == std::string::npos) return false;
        sources += " " + text.substr(word, wordEnd - word);
        if (text.compare(wordEnd, 3, " + ") == 0) {
            word = wordEnd + 3;
            continue;
        }
        if (text.compare(wordEnd, 1, " ") != 0) return false;
        word = wordEnd + 1;
        break;
    }
    end = QuotedWordEnd(text, word);
    if (end == std::string::npos || !CommandEndsAt(text, end)) return false;
    const std::string b = text.substr(word, end - word);
    out = "rm -f -- " + b + " && cat --" + sources + " > " + b;
    return true;
}

std::string HeaderFor(int shellMode, const std::string& timestamp) {
    switch (shellMode) {
        case kShellCmd:
            return "@echo off\nrem Auto-generated OpenSSL script\nrem Generated on " + timestamp + "\n";
        case kShellBash:
            return "#!/bin/bash\n# Auto-generated OpenSSL script\n# Generated on " + timestamp + "\n";
        case kShellPowerShell:
            return "Write-Host \"Auto-generated OpenSSL PowerShell script\"\n# Generated on " + timestamp + "\n";
        case kShellZsh:
            return "#!/bin/zsh\n# Auto-generated OpenSSL Zsh script\n# Generated on " + timestamp + "\n";
        default:
            return "// Unknown shell mode, defaulting to plain command\n";
    }
}

std::string ScriptText(int shellMode, const std::string& command) {
    std::string text = HeaderFor(shellMode, GetCurrentTimestamp());
    std::string body = command;
    if (shellMode == kShellBash || shellMode == kShellZsh) {
        bool usesPassword = false;
        body = AdaptCommandForPosixShell(command, &usesPassword);
        // The PEM bundle holds the key and is the one file the shell itself creates.
        text += "umask 077\n";
        if (usesPassword) text += kPasswordCheck;
    }
    return text + "\n" + body + "\n";
}

}  // namespace

const char* ScriptExtension(int shellMode) {
    static const char* const kExtensions[kShellModeCount] = {".bat", ".sh", ".ps1", ".zsh"};
    return IsValidShellMode(shellMode) ? kExtensions[shellMode] : "";
}

std::string AdaptCommandForPosixShell(const std::string& command, bool* usesPassword) {
    if (usesPassword) *usesPassword = false;
    std::string out;
    out.reserve(command.size() + 64);
    bool inQuotes = false;
    bool commandStart = true;
    std::set<std::string> caKeys;  // the quoted words after -CAkey so far
    std::size_t i = 0;
    while (i < command.size()) {
        if (!inQuotes && commandStart) {
            std::string replaced;
            std::size_t end = 0;
            if (MatchDel(command, i, replaced, end) || MatchCopy(command, i, replaced, end)) {
                out += replaced;
                i = end;
                commandStart = false;
                continue;
            }
        }
        commandStart = false;
        if (!inQuotes) {
            const std::size_t caKeyEnd = KeyOptionEnd(command, i, kCaKeyOption);
            if (caKeyEnd != std::string::npos) {
                caKeys.insert(command.substr(i + kCaKeyOption.size(), caKeyEnd - i - kCaKeyOption.size()));
                out += command.substr(i, caKeyEnd - i) + kCaPassFromEnv;
                i = caKeyEnd;
                continue;
            }
            const std::size_t inKeyEnd = KeyOptionEnd(command, i, kInKeyOption);
            if (inKeyEnd != std::string::npos &&
                caKeys.count(command.substr(i + kInKeyOption.size(), inKeyEnd - i - kInKeyOption.size())) != 0) {
                out += command.substr(i, inKeyEnd - i) + kCaPassFromEnv;
                i = inKeyEnd;
                continue;
            }
        }
        if (!inQuotes && command.compare(i, kPasswordMask.size(), kPasswordMask) == 0 &&
            (i + kPasswordMask.size() == command.size() || command[i + kPasswordMask.size()] == ' ')) {
            out += kPasswordFromEnv;
            i += kPasswordMask.size();
            if (usesPassword) *usesPassword = true;
            continue;
        }
        const char ch = command[i];
        out += ch;
        if (ch == '"') inQuotes = !inQuotes;
        if (!inQuotes && ch == ' ' && i >= 2 && command.compare(i - 2, 3, "&& ") == 0) commandStart = true;
        ++i;
    }
    return out;
}

bool ExportScript(const std::string& path) {
    const int mode = app.shellMode;
    const std::string text = ScriptText(mode, app.opensslCommand);
    const mode_t newFileMode = mode == kShellBash || mode == kShellZsh ? kScriptFileMode : kPublicFileMode;
    std::string err;
    if (path.empty() || !WriteFileAtomic(path, text, newFileMode, err)) {
        SetStatus("Failed to write: " + path, kStatusError);
        return false;
    }
    SetStatus("Script exported to: " + path, kStatusSuccess);
    return true;
}

std::string MakeDefaultScriptName(bool unixShell) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
    return std::string("build_") + stamp + (unixShell ? ".sh" : ".bat");
}
