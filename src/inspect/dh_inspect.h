// DH parameter inspection (PKCS#3 and X9.42) into DhParamsInfo. A pure worker: it never sets the status line;
// a failure is left in the record's error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The current DH-parameter record (owned by app.inspectedDhParams).
struct DhParamsInfo {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    int32_t primeBits = 0;
    std::string p;  // upper-case hex, two digits a byte
    std::string g;
    std::string q;
    std::string seed;
    int32_t counter = -1;  // -1 when absent
    bool validGroup = false;
    // The check did not run (a prime past kMaxCheckedDhPrimeBits that the library knows by no name): validGroup
    // then says nothing.
    bool groupCheckSkipped = false;
    bool isNamedGroup = false;
    std::string groupName;  // "ffdhe2048 (RFC 7919)" ...
    std::string provider;
};

// Largest prime whose parameter check runs unless the library knows the group by name: the check tests p and
// (p-1)/2 for primality, about a quarter of a second at 2048 bits, two at 3072 and thirty at 8192.
constexpr int32_t kMaxCheckedDhPrimeBits = 2048;

// Reads the parameters of path (also a private or public DH key, app.inspectPkcs8Password as its pass phrase) into
// info, reset first. True when parameters were read; false with info.error set. The error queue is empty after.
bool InspectDhParams(const std::string& path, DhParamsInfo& info);
