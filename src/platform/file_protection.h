#pragma once

#include <string>

// Restricts a file (0600) or directory (0700) to its owner. True only when, checked again afterwards, the
// group and other permission bits are really clear.
bool TightenDacl(const std::string& path);
