#pragma once

#include <string>

// Applies the profile at path to the application state and reports through the status line.
void LoadProfile(const std::string& path);
