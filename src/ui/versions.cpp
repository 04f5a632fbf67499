/*
 * Builds the text of the About tab's version list from compile-time macros and the runtime query
 * functions of each library. The windowing library's version is held in a function-local string
 * written by SetWindowLibraryVersion, and the OpenGL version comes in as an argument, so this
 * layer calls neither library itself.
 */
#include "ui/versions.h"

#include <imgui.h>
#include <openssl/crypto.h>
#include <zip.h>
#include <zlib.h>

#include <nlohmann/json_fwd.hpp>

namespace {

// A function-local static is built on first use, so setting the version is well defined at any
// point during start-up.
std::string& WindowLibraryVersion() {
    static std::string version;
    return version;
}

}  // namespace

void SetWindowLibraryVersion(const std::string& version) { WindowLibraryVersion() = version; }

std::vector<VersionBullet> AboutVersionBullets(const std::string& glVersion) {
    const std::string& glfw = WindowLibraryVersion();
    // Joins three numbers with dots, for example 3, 11, 2 into "3.11.2".
    const auto dotted = [](int a, int b, int c) {
        return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
    };
    // zlib and libzip show both the runtime and the header version, so a mismatch between them is
    // visible at a glance.
    return {
        {"Dear ImGui", std::string(" v") + IMGUI_VERSION},
        {"OpenSSL runtime: ", OpenSSL_version(OPENSSL_VERSION)},
        {"GLFW " + (glfw.empty() ? std::string("unavailable") : glfw), ""},
        {"OpenGL " + (glVersion.empty() ? std::string("unavailable") : glVersion), ""},
        {"nlohmann::json " +
             dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH),
         ""},
        {std::string("zlib ") + zlibVersion() + " (runtime) / " + ZLIB_VERSION + " (headers)", ""},
        {std::string("libzip ") + zip_libzip_version() + " (runtime) / " + LIBZIP_VERSION + " (headers)", ""},
    };
}

std::vector<std::string> AboutVersionLines(const std::string& glVersion) {
    std::vector<std::string> lines;
    for (const VersionBullet& b : AboutVersionBullets(glVersion)) lines.push_back(b.label + b.value);
    return lines;
}
