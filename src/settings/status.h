// The one way to report: the status line (text and level always together), the Command Output text beside
// it where an operation writes both, and the failure shape of workers that return bool with an err text.
#pragma once

#include <string>

void SetStatus(const std::string& text, int level);
// Command Output text and status line get the same message.
void SetOutputAndStatus(const std::string& text, int level);
// Failure of a reporting worker: err := message, status := message at kStatusError, returns false.
// Pure helpers (no status) assign err and return false themselves.
bool FailWithStatus(std::string& err, const std::string& message);
// The same for a reporting worker without an err text: status := message at kStatusError, returns false.
bool FailWithStatus(const std::string& message);
