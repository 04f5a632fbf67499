/*
 * Writes reports into app: the status text and level as one pair, and optionally the output text
 * with the same message.
 */
#include "settings/status.h"

#include "settings/app_state.h"

void SetStatus(const std::string& text, int level) {
    app.statusText = text;
    app.statusLevel = level;
}

void SetOutputAndStatus(const std::string& text, int level) {
    app.outputText = text;
    SetStatus(text, level);
}

// Both overloads always return false, so a caller can return the call directly.
bool FailWithStatus(std::string& err, const std::string& message) {
    // message may alias err.
    const std::string text = message;
    err = text;
    SetStatus(text, kStatusError);
    return false;
}

bool FailWithStatus(const std::string& message) {
    SetStatus(message, kStatusError);
    return false;
}
