#pragma once

#include <string>
#include <vector>

// Standard Base64 on one line, no line breaks; "" for no bytes.
std::string Base64Encode(const std::vector<unsigned char>& bytes);
