#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

// The probe runs the start-up step that finds the executable's folder and enters it.
TEST(ExecutableFolder, CwdIsTheRealFolderWhereverItStarts) {
    struct Case {
        const char* folder;  // where the copy lives, below the temp dir
        bool viaSymlink;
    };
    const Case cases[] = {{"plain", false}, {"linked", true}, {"a b\\c", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        fs::create_directories(dir / c.folder);
        std::string real = fs::canonical(dir / c.folder).string();
        fs::copy_file(std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_startup_probe", real + "/probe");
        std::string launch = real + "/probe";
        if (c.viaSymlink) {
            fs::create_directories(dir / "elsewhere");
            fs::create_symlink(launch, dir / "elsewhere/probe-link");
            launch = dir / "elsewhere/probe-link";
        }
        fs::create_directories(dir / "launch-cwd");
        std::string out;
        std::string quoted = "'" + launch + "'";
        ASSERT_EQ(RunCommand("cd '" + (dir / "launch-cwd") + "' && " + quoted, &out), 0);
        // The backslash is a legal file-name character here and stays as it is.
        EXPECT_EQ(out, "cwd=" + real + "\nexeDir=" + real + "\n");
    }
}
