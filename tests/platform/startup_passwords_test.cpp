// The start-up order in a fresh process: any libcrypto call before the library is initialised without a
// configuration would read the system's one, so the profile's protected passwords wait until the providers
// are loaded.
#include <gtest/gtest.h>
#include <imgui.h>
#include <openssl/objects.h>

#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "app/startup_ui.h"
#include "settings/app_state.h"
#include "settings/remembered_passwords.h"
#include "support/profile_fixtures.h"

namespace {

constexpr const char* kChildDirEnv = "CERTAVO_STARTUP_CHILD_DIR";

// Runs only inside the child the parent test starts: the start-up steps, in main's order, in a fresh process.
TEST(StartupPasswordsChild, StartUp) {
    const char* dir = std::getenv(kChildDirEnv);
    if (dir == nullptr) GTEST_SKIP() << "runs in the child process of StartupPasswords.FreshProcess";
    ScopedChdir cd(dir);
    ImGui::CreateContext();
    ApplyDefaultAppearance();
    LoadStartupData();
    EXPECT_EQ(app.statusText, "Profile loaded from: profiles/profile.json");
    ExportOpenSslConf();
    std::string err;
    ASSERT_TRUE(LoadProviders(err)) << err;
    InitCryptoState();
    // Neither the profile's .cnf nor the launch environment's OPENSSL_CONF (read by any earlier libcrypto call)
    // became the library's configuration.
    EXPECT_EQ(OBJ_txt2nid("certavoStartupOid"), NID_undef) << "a configuration was read";
    EXPECT_STREQ(app.pfxPassword, "pfx-secret");
    EXPECT_STREQ(app.pkcs8Password, "pkcs8-secret");
    EXPECT_STREQ(app.caPassword, "") << "an undecodable text leaves the field as it was";
    ImGui::DestroyContext();
}

TEST(StartupPasswords, FreshProcess) {
    ScopedSecretStore store;  // inherited by the child
    TempDir dir;
    std::filesystem::create_directory(dir / "profiles");
    WriteTestFile(dir / "oid.cnf",
                  "openssl_conf = certavo_init\n"
                  "[certavo_init]\n"
                  "oid_section = certavo_oids\n"
                  "[certavo_oids]\n"
                  "certavoStartupOid = 1.3.6.1.4.1.55555.7.1\n");
    nlohmann::json profile = MakeValidProfile();
    profile["cnfFilename"] = "oid.cnf";
    profile["profilePath"] = "profiles/profile.json";
    profile["pfxPassword"] = "plain-fallback";
    profile["pfxPasswordEnc"] = ProtectPassword("pfx-secret");
    profile["pkcs8PassEnc"] = ProtectPassword("pkcs8-secret");
    profile["caPasswordEnc"] = "AAAA";
    WriteProfile(dir / "profiles/profile.json", profile);

    const ScopedEnv launchConf("OPENSSL_CONF", (dir / "oid.cnf").c_str());
    std::string out;
    const int rc = RunTestsInFreshProcess(kChildDirEnv, dir.path(), "StartupPasswordsChild.StartUp", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
