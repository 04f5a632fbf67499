#pragma once

#include <cstdint>
#include <string>

// Parses the ASN1_TIME_print layout ("Jan  2 03:04:05 2026 GMT") as UTC.
bool ParseOpenSslTime(const std::string& text, int64_t* out);
// The same moment as local "%d-%m-%Y %H:%M:%S", or the input unchanged when it does not parse.
std::string FormatOpenSslTimeLocal(const std::string& text);
// Local "%Y-%m-%d %H:%M:%S".
std::string GetCurrentTimestamp();
