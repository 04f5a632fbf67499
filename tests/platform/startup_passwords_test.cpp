// The start-up order in a fresh process: libcrypto reads OPENSSL_CONF only if nothing touched it before, so
// the profile's protected passwords must wait until the providers are loaded.
#include <gtest/gtest.h>
#include <imgui.h>
#include <openssl/objects.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "settings/app_state.h"
#include "settings/remembered_passwords.h"
#include "support/profile_fixtures.h"

namespace {

constexpr const char* kChildDirEnv = "CERTAVO_STARTUP_CHILD_DIR";

std::string SelfPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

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
    EXPECT_NE(OBJ_txt2nid("certavoStartupOid"), NID_undef) << "OPENSSL_CONF was not read";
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

    std::string out;
    const int rc = RunCommand(std::string(kChildDirEnv) + "=" + ShellQuote(dir.path()) + " " + ShellQuote(SelfPath()) +
                                  " --gtest_filter=StartupPasswordsChild.StartUp 2>&1",
                              &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
