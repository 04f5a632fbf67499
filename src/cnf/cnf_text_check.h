// Whether a configuration text loads as OpenSSL reads a .cnf file. Pure: no status.
#pragma once

#include <string>

// "" when the text loads, else OpenSSL's reason with the line it stopped at ("variable has no value (line 3)").
std::string CnfTextLoadError(const std::string& text);
