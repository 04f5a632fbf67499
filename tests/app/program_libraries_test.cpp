// The command-line programs link only the layers they run: none loads the window's libraries.
#include <gtest/gtest.h>

#include <string>

#include "support/oracle.h"
#include "support/temp_dir.h"

namespace {

// Runs ldd on each command-line program in the build's tests folder. Its output must list
// libcrypto.so and none of the window libraries.
TEST(ProgramLibraries, CommandLineProgramsLoadNoWindowLibrary) {
    const std::string tests = std::string(CERTAVO_BIN_DIR) + "/../tests/";
    const char* const programs[] = {"certavo_startup_probe", "certavo_csr_probe", "certavo_verify_chain",
                                    "certavo_ca_flow"};
    // Names are matched as substrings of ldd's output, so "libpng" also catches versioned names
    // such as libpng16.
    const char* const windowLibraries[] = {"libglfw", "libfontconfig", "libfreetype", "libzip", "libstb", "libpng"};
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const CommandOutput out = Capture("ldd " + ShellQuote(tests + program));
        ASSERT_EQ(out.exitCode, 0);
        EXPECT_NE(out.output.find("libcrypto.so"), std::string::npos) << out.output;
        for (const char* library : windowLibraries)
            EXPECT_EQ(out.output.find(library), std::string::npos) << library << "\n" << out.output;
    }
}

}  // namespace
