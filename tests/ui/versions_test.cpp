// The About tab's library bullets against what the system says it has installed.
#include "ui/versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/glfw_version.h"
#include "support/oracle.h"

namespace {

// Records a failure naming the command when its exit code is not 0, but still returns its output,
// passed through Chomp.
std::string Shell(const std::string& command) {
    const CommandOutput out = Capture(command);
    EXPECT_EQ(out.exitCode, 0) << command;
    return Chomp(out.output);
}

TEST(AboutVersions, BulletsNameTheLibrariesThisBuildUses) {
    // Runs before AboutVersionLines so that the GLFW bullet can be compared with pkg-config's
    // glfw3 version.
    InstallWindowLibraryVersion();
    // With an empty OpenGL string the fourth bullet reads "OpenGL unavailable".
    const std::vector<std::string> lines = AboutVersionLines("");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Dear ImGui v" + Shell("pkg-config --modversion imgui"));
    // The openssl tool reports the library it runs with, the same shared libcrypto.
    const std::string tool = Shell("openssl version");
    // The offset 10 is the length of "(Library: ". The next line drops the closing parenthesis,
    // leaving the runtime library's version text.
    const std::string library = tool.substr(tool.find("(Library: ") + 10);
    EXPECT_EQ(lines[1], "OpenSSL runtime: " + library.substr(0, library.size() - 1));
    EXPECT_EQ(lines[2], "GLFW " + Shell("pkg-config --modversion glfw3"));
    EXPECT_EQ(lines[3], "OpenGL unavailable");
    EXPECT_EQ(lines[4], "nlohmann::json " + Shell("pkg-config --modversion nlohmann_json"));
    const std::string zlib = Shell("pkg-config --modversion zlib");
    // Runtime and header versions are both expected to equal the single version pkg-config
    // reports.
    EXPECT_EQ(lines[5], "zlib " + zlib + " (runtime) / " + zlib + " (headers)");
    const std::string libzip = Shell("pkg-config --modversion libzip");
    EXPECT_EQ(lines[6], "libzip " + libzip + " (runtime) / " + libzip + " (headers)");

    // A non-empty OpenGL string is shown unchanged after "OpenGL ".
    EXPECT_EQ(AboutVersionLines("4.5 (Compatibility Profile) Mesa 22.3.6")[3],
              "OpenGL 4.5 (Compatibility Profile) Mesa 22.3.6");
}

}  // namespace
