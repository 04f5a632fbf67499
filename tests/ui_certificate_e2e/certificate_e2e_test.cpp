// The Certificate tab driven through the headless window with the real runner and workers; the openssl tool
// reads what it wrote. The executable folder is a temporary one, or $CERTAVO_E2E_OUT (then kept).
#include <gtest/gtest.h>
#include <imgui.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "generation/cipher_list.h"
#include "generation/script_export.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"
#include "util/text_copy.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh executable folder holding a copy of the build's extensions. The test runs
// with that folder as its working directory and starts with the main window on the Certificate
// tab.
class CertificateE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty CERTAVO_E2E_OUT is used as given and created if missing. Only otherwise is a
        // TempDir made, and it goes away with the fixture.
        if (const char* out = std::getenv("CERTAVO_E2E_OUT"); out != nullptr && *out != '\0') {
            folder = out;
            fs::create_directories(folder);
        } else {
            temp = std::make_unique<TempDir>();
            folder = temp->path();
        }
        // overwrite_existing lets a kept CERTAVO_E2E_OUT folder be used again by a later run.
        fs::copy(fs::path(CERTAVO_BIN_DIR) / "extensions", fs::path(folder) / "extensions",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The directory change comes only after the folder exists. TearDown undoes it before
        // resetting app state.
        chdir = std::make_unique<ScopedChdir>(folder);

        // The reset comes first, so the folder, cipher and PKI settings below are set on a clean
        // state and then the cipher lists are rebuilt from it.
        ResetAppState();
        CopyBounded(app.exeDir, folder);
        app.usePKI = false;
        app.pkcs8EvpCipher = EVP_aes_256_cbc();
        BuildCipherList();
        RebuildCipherComboItems();

        ui = std::make_unique<UiHarness>(ImVec2(1700, 3400));
        ui->Frame();
        // The main window is placed at the origin at 1650x3300, inside the 1700x3400 display,
        // before the tab is clicked.
        ui->Frame([] {
            ImGui::SetWindowPos(kMainWindowTitle, ImVec2(0, 0));
            ImGui::SetWindowSize(kMainWindowTitle, ImVec2(1650, 3300));
            RenderGUI();
        });
        ui->Frame();
        ASSERT_TRUE(ui->Click("Certificate"));
        ui->Frames(2);
    }
    // Reverses SetUp: the harness goes first, then the working directory is restored, then app
    // state is reset.
    void TearDown() override {
        ui.reset();
        chdir.reset();
        ResetAppState();
    }

    std::string Openssl(const std::string& args, int* status = nullptr) {
        std::string out;
        // Runs from the test folder, with stderr merged into the returned text.
        const int rc = RunCommand("cd '" + folder + "' && openssl " + args + " 2>&1", &out);
        if (status) *status = rc;
        return out;
    }

    std::unique_ptr<TempDir> temp;
    std::string folder;
    std::unique_ptr<ScopedChdir> chdir;
    std::unique_ptr<UiHarness> ui;
};

TEST_F(CertificateE2eTest, SelfSignedRsaFromBuildAndRun) {
    app.rsaKeyBits = 2048;
    ASSERT_TRUE(ui->ReplaceText("##CN", "test.example"));
    // The initial form asks for a password for its encrypted legacy key.
    ASSERT_TRUE(ui->Click("PKCS#8 Encryption Settings or Legacy RSA PEM"));
    ASSERT_TRUE(ui->ReplaceText("PKCS#8/PEM Password", "pw"));
    ASSERT_TRUE(ui->Click("Build OpenSSL Command"));
    EXPECT_EQ(app.statusText, "Command generated successfully");
    const std::string command = app.opensslCommand;
    ASSERT_FALSE(command.empty());
    ASSERT_TRUE(ui->Click("Run OpenSSL Command"));
    EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText << "\n" << app.outputText;

    int rc = -1;
    const std::string x509 = Openssl("x509 -in cert.crt -noout -subject -dates", &rc);
    EXPECT_EQ(rc, 0) << x509;
    EXPECT_NE(x509.find("CN = test.example"), std::string::npos) << x509;
    EXPECT_NE(x509.find("notAfter="), std::string::npos);
    // The right password opens the key and a wrong one fails, which shows the key was written
    // encrypted with "pw".
    Openssl("pkey -in private.key -passin pass:pw -noout", &rc);
    EXPECT_EQ(rc, 0);
    Openssl("pkey -in private.key -passin pass:wrong -noout", &rc);
    EXPECT_NE(rc, 0);
    const std::string history = ReadTestFile(folder + "/history.log");
    // The size check keeps the substr in range. The log must end with exactly the generated
    // command and a newline.
    ASSERT_GE(history.size(), command.size() + 1);
    EXPECT_EQ(history.substr(history.size() - command.size() - 1), command + "\n");

    // The same form with a PKCS#12 bundle: the MAC is there.
    ASSERT_TRUE(ui->Click("Export as PFX (PKCS#12)"));
    ASSERT_TRUE(ui->ReplaceText("PFX (PKCS#12) Password", "pp"));
    ASSERT_TRUE(ui->Click("Build OpenSSL Command"));
    ASSERT_TRUE(ui->Click("Run OpenSSL Command"));
    EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText << "\n" << app.outputText;
    const std::string info = Openssl("pkcs12 -in cert.pfx -passin pass:pp -info -noout", &rc);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_NE(info.find("MAC:"), std::string::npos) << info;
}

// Organization "Vesk/CN=other.example" is one O, not an O and a second CN: in the certificate Run writes and in
// the one the exported Bash script makes with the openssl tool.
TEST_F(CertificateE2eTest, SlashInAFieldGivesOneAttribute) {
    app.keyType = 1;
    ASSERT_TRUE(ui->ReplaceText("##O", "Vesk/CN=other.example"));
    ASSERT_TRUE(ui->ReplaceText("##OU", "AT&T / R+D"));
    ASSERT_TRUE(ui->Click("PKCS#8 Encryption Settings or Legacy RSA PEM"));
    ASSERT_TRUE(ui->ReplaceText("PKCS#8/PEM Password", "pw"));
    ASSERT_TRUE(ui->Click("Build OpenSSL Command"));
    ASSERT_EQ(app.statusText, "Command generated successfully");
    ASSERT_TRUE(ui->Click("Run OpenSSL Command"));
    ASSERT_EQ(app.statusLevel, kStatusSuccess) << app.statusText << "\n" << app.outputText;
    const std::string name =
        "subject=\n"
        "    countryName               = KW\n"
        "    organizationName          = Vesk/CN=other.example\n"
        "    organizationalUnitName    = AT&T / R+D\n"
        "    commonName                = www.example.com\n";
    EXPECT_EQ(Openssl("x509 -in cert.crt -noout -subject -nameopt multiline"), name);

    fs::create_directory(folder + "/script");
    app.shellMode = kShellBash;
    ASSERT_TRUE(ExportScript(folder + "/script/build.sh")) << app.statusText;
    std::string ran;
    // Stdin comes from /dev/null, so a prompt in the script cannot wait; the script writes its
    // certificate into script/.
    ASSERT_EQ(RunCommand("cd '" + folder + "/script' && bash build.sh 2>&1 </dev/null", &ran), 0) << ran;
    EXPECT_EQ(Openssl("x509 -in script/cert.crt -noout -subject -nameopt multiline"), name);
}

TEST_F(CertificateE2eTest, PfxFromKeyAndReturnedCertificate) {
    int rc = -1;
    const std::string made =
        Openssl("req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=pair.example -days 2", &rc);
    ASSERT_EQ(rc, 0) << made;
    app.certType = 6;
    ui->Frames(3);
    // The names are relative to the working directory, the test folder.
    CopyBounded(app.keyFilename, "k.pem");
    CopyBounded(app.returnedCertFilename, "c.pem");
    CopyBounded(app.pfxFilename, "out.pfx");
    ASSERT_TRUE(ui->ReplaceText("PFX password##pair", "P"));
    ASSERT_TRUE(ui->Click("Build PFX from key + certificate"));
    EXPECT_EQ(app.statusLevel, kStatusSuccess) << app.statusText;
    const std::string subject =
        Openssl("pkcs12 -in out.pfx -passin pass:P -nokeys | openssl x509 -noout -subject", &rc);
    EXPECT_EQ(rc, 0) << subject;
    EXPECT_NE(subject.find("CN = pair.example"), std::string::npos) << subject;
}

}  // namespace
