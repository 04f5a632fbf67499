// The library versions the About tab lists: this build's headers and the shared libraries it runs with.
// Pure: no status, no GL (the OpenGL version is passed in).
#pragma once

#include <string>
#include <vector>

struct VersionBullet {
    std::string label;  // the part drawn first
    std::string value;  // drawn after it on the same line ("" for one-piece bullets)
};

// The windowing library's runtime version ("3.3.8"), set by the executable's layer at start-up
// (app/glfw_version.h), so that this layer links no GLFW. Empty until then.
void SetWindowLibraryVersion(const std::string& version);

// Dear ImGui, OpenSSL runtime, GLFW (its version, "unavailable" while none is set), OpenGL (glVersion,
// "unavailable" when empty), nlohmann::json, zlib, libzip, in that order.
std::vector<VersionBullet> AboutVersionBullets(const std::string& glVersion);
// The same bullets as one text each (label + value).
std::vector<std::string> AboutVersionLines(const std::string& glVersion);
