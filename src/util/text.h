#pragma once

#include <cstdint>
#include <string>

// Strips exactly space, tab, LF and CR from both ends.
std::string Trim(const std::string& text);
// ASCII folding of every byte.
std::string ToLower(std::string text);
// UTF-16BE bytes (BMPString) to UTF-8; lone surrogates become U+FFFD, an odd last byte is ignored.
std::string Utf16BeToUtf8(const unsigned char* data, int32_t length);
