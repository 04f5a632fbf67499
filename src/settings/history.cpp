/*
 * Keeps the command history in app.commandHistory and mirrors it to history.log, one command a
 * line; LoadHistory fills the list, and each AddCommandToHistory rewrites the whole file.
 */
#include "settings/history.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "settings/app_state.h"
#include "util/file_replace.h"

void LoadHistory() {
    // Cleared first, so a missing or unreadable file leaves an empty history.
    app.commandHistory.clear();
    std::ifstream in(historyFileName);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
        // Files written on Windows end lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) app.commandHistory.push_back(line);
    }
}

void SaveHistory() {
    std::string text;
    for (const std::string& entry : app.commandHistory) {
        text += entry;
        text += '\n';
    }
    std::string err;
    WriteFileAtomic(historyFileName, text, kPublicFileMode, err);
}

void AddCommandToHistory(const std::string& command) {
    std::vector<std::string>& history = app.commandHistory;
    auto same = std::find(history.begin(), history.end(), command);
    if (same != history.end()) history.erase(same);
    history.push_back(command);
    // Example: 33 entries plus a new command make 34, and the oldest goes, leaving 33.
    if (history.size() > kHistoryCap) history.erase(history.begin());
    SaveHistory();
}
