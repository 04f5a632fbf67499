// OPENSSL_CONF names the profile's .cnf, which must never become the library's configuration: a .cnf can name
// provider and engine modules, and loading one runs its code. The start-up runs in a fresh process, because
// libcrypto reads a configuration only once per process.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "app/startup_ui.h"
#include "settings/app_state.h"
#include "support/profile_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChildDirEnv = "CERTAVO_CONF_CHILD_DIR";

// Runs only inside the child the parent test starts: the start-up steps, in main's order.
TEST(StartupOpenSslConfChild, StartUp) {
    const char* dir = std::getenv(kChildDirEnv);
    if (dir == nullptr) GTEST_SKIP() << "runs in the child process of StartupOpenSslConf";
    ScopedChdir cd(dir);
    ImGui::CreateContext();
    ApplyDefaultAppearance();
    LoadStartupData();
    EXPECT_EQ(app.statusText, "Profile loaded from: profiles/profile.json");
    ApplyFontScale();
    ExportOpenSslConf();
    EXPECT_STREQ(std::getenv("OPENSSL_CONF"), "module.cnf") << "set for the process as before";
    std::string err;
    ASSERT_TRUE(LoadProviders(err)) << err;
    InitCryptoState();
    ImGui::DestroyContext();
}

// A shared object whose constructor writes the marker file as soon as anything loads it.
void BuildMarkerModule(const std::string& source, const std::string& module, const std::string& marker) {
    WriteTestFile(source,
                  "#include <stdio.h>\n"
                  "__attribute__((constructor)) static void certavo_marker(void) {\n"
                  "    FILE* f = fopen(\"" +
                      marker +
                      "\", \"w\");\n"
                      "    if (f) { fputs(\"loaded\\n\", f); fclose(f); }\n"
                      "}\n");
    std::string out;
    ASSERT_EQ(RunCommand("cc -shared -fPIC -o " + ShellQuote(module) + " " + ShellQuote(source) + " 2>&1", &out), 0)
        << out;
}

TEST(StartupOpenSslConf, ModulesNamedByTheProfileCnfStayUnloaded) {
    struct Case {
        const char* what;
        const char* sections;  // after the openssl_conf line; @MODULE@ is the module's path
    };
    const Case cases[] = {
        {"provider",
         "[certavo_init]\nproviders = certavo_providers\n"
         "[certavo_providers]\ndefault = certavo_default\nmarker = certavo_marker\n"
         "[certavo_default]\nactivate = 1\n"
         "[certavo_marker]\nmodule = @MODULE@\nactivate = 1\n"},
        {"engine",
         "[certavo_init]\nengines = certavo_engines\n"
         "[certavo_engines]\nmarker = certavo_marker\n"
         "[certavo_marker]\ndynamic_path = @MODULE@\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "profiles");
        const std::string module = dir / "marker.so";
        const std::string marker = dir / "module-was-loaded";
        BuildMarkerModule(dir / "marker.c", module, marker);
        std::string sections = c.sections;
        sections.replace(sections.find("@MODULE@"), 8, module);
        // The library section beside a leaf section, as a profile's .cnf would hold them.
        WriteTestFile(dir / "module.cnf",
                      "openssl_conf = certavo_init\n" + sections + "[v3_req]\nbasicConstraints = CA:FALSE\n");

        // The oracle reads the file as its configuration and so loads the module: the fixture is live.
        std::string out;
        RunCommand("cd " + ShellQuote(dir.path()) + " && OPENSSL_CONF=module.cnf openssl version 2>&1", &out);
        ASSERT_TRUE(fs::exists(marker)) << "openssl did not load the module: " << out;
        fs::remove(marker);

        nlohmann::json profile = MakeValidProfile();
        profile["cnfFilename"] = "module.cnf";
        profile["profilePath"] = "profiles/profile.json";
        WriteProfile(dir / "profiles/profile.json", profile);
        const int rc = RunTestsInFreshProcess(kChildDirEnv, dir.path(), "StartupOpenSslConfChild.StartUp", &out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(marker)) << "start-up loaded the module the profile's .cnf names";
    }
}

}  // namespace
