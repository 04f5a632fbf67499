#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct VersionCase {
    const char* args;
    bool versionMode;
};

// A private copy of the binary, so "nothing created beside it" can be checked.
std::string CopyBinary(const TempDir& dir) {
    std::string bin = dir / "certavo";
    fs::copy_file(std::string(CERTAVO_BIN_DIR) + "/certavo", bin);
    return bin;
}

}  // namespace

TEST(VersionMode, OnlyExactFirstArgument) {
    const VersionCase cases[] = {
        {"--version", true}, {"--version x", true}, {"", false}, {"--VERSION", false}, {"x --version", false},
    };
    // The running library's text, as the openssl tool reports it: "... (Library: <text>)".
    std::string libraryText;
    ASSERT_EQ(RunCommand("openssl version | sed -n 's/.*(Library: \\(.*\\))$/\\1/p'", &libraryText), 0);
    while (!libraryText.empty() && libraryText.back() == '\n') libraryText.pop_back();
    ASSERT_FALSE(libraryText.empty());
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        std::string bin = CopyBinary(dir);
        std::string out;
        // DISPLAY unset: the window mode stops at glfwInit with its message on stderr.
        int rc = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + bin + " " + c.args + " 2>&1", &out);
        if (c.versionMode) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out.rfind("\nCertavo (beta) 0.9.7.97\nBuilt 17-07-2026 (first release 03-04-2025)\n", 0), 0u)
                << out;
            EXPECT_NE(out.find("(runtime: " + libraryText + ")\n"), std::string::npos) << out;
            EXPECT_EQ(out.find("3.5.7"), std::string::npos);
            EXPECT_NE(out.find("Vesk"), std::string::npos);
            int lines = 0;
            for (char ch : out) lines += ch == '\n';
            EXPECT_EQ(lines, 5);  // the leading empty line and four text lines
            int entries = 0;
            for (auto& e : fs::directory_iterator(dir.path())) entries += e.path().filename() != "certavo";
            EXPECT_EQ(entries, 0);
        } else {
            EXPECT_EQ(rc, 255);
            EXPECT_EQ(out, "Failed to initialize GLFW\n");
        }
    }
}
