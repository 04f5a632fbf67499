#include "settings/profile_load.h"

#include <fstream>

#include "settings/app_state.h"

// Only the unreadable-file report for now; reading and validating the profile comes with the profile format.
void LoadProfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        app.outputText = app.statusText = "Failed to read: " + path;
        app.statusLevel = kStatusError;
    }
}
