#pragma once

#include <string>

// One listed line of the CA database index.txt.
struct IndexEntry {
    std::string status;
    std::string serial;
    std::string subject;
    std::string label;
};
