// Profile saving: the saved settings and the style numbers (app.profileStyle) as one JSON object, written whole or not at
// all; reports through the output text and the status line.
#pragma once

#include <string>

// Remembered passwords are stored only protected, and only when their flag is on. No folder is created.
void SaveProfile(const std::string& path);
