#pragma once

#include <cstddef>
#include <string>

// Replaces commandHistory with the non-empty lines of history.log; silent when it cannot be read.
void LoadHistory();
// Rewrites history.log from commandHistory, one entry a line; silent, and a failure keeps the old file.
void SaveHistory();
// After a run: the first equal entry moves to the end (or the command is appended); past 33 entries the
// oldest one goes, once per call, so a longer loaded history shrinks by one a run. Then SaveHistory().
void AddCommandToHistory(const std::string& command);
constexpr std::size_t kHistoryCap = 33;
