// certavo_util_probe against the openssl tool, as CI uses it.
#include <gtest/gtest.h>

#include <string>

#include "support/oracle.h"

namespace {

// The probe binary sits beside the build's test folder, and the key fixtures are read from the
// source tree.
const std::string kProbe = std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_util_probe";
const std::string kFixtures = std::string(CERTAVO_SOURCE_DIR) + "/tests/util/fixtures/";

TEST(UtilProbe, Base64MatchesOpenssl) {
    TempDir dir;
    std::vector<unsigned char> bytes(1000);
    // i*7 truncated to a byte cycles through all 256 values because 7 is odd, so every byte value
    // is encoded.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    const std::string file = dir / "data.bin";
    WriteBytes(file, bytes);
    auto probe = Capture(ShellQuote(kProbe) + " base64 " + ShellQuote(file));
    // With -A, openssl prints the whole encoding on one line. The probe must match that single
    // line once trailing newlines are removed.
    auto oracle = Capture("openssl base64 -A -in " + ShellQuote(file));
    ASSERT_EQ(probe.exitCode, 0);
    ASSERT_EQ(oracle.exitCode, 0);
    EXPECT_EQ(Chomp(probe.output), Chomp(oracle.output));
}

TEST(UtilProbe, FingerprintMatchesOpenssl) {
    TempDir dir;
    const std::string pem = MakeSelfSignedCert(dir);
    ASSERT_FALSE(pem.empty());
    // A DER copy is made from the same certificate so the probe must give the same fingerprint for
    // both encodings.
    const std::string der = dir / "cert.der";
    ASSERT_EQ(Capture("openssl x509 -in " + ShellQuote(pem) + " -outform DER -out " + ShellQuote(der)).exitCode, 0);
    auto oracle = Capture("openssl x509 -noout -fingerprint -sha256 -in " + ShellQuote(pem));
    ASSERT_EQ(oracle.exitCode, 0);
    // The text after the first '=' in openssl's fingerprint line is what the probe must print.
    const std::string expected = Chomp(oracle.output.substr(oracle.output.find('=') + 1));
    for (const std::string& cert : {pem, der}) {
        auto probe = Capture(ShellQuote(kProbe) + " fingerprint " + ShellQuote(cert));
        EXPECT_EQ(probe.exitCode, 0) << cert;
        EXPECT_EQ(Chomp(probe.output), expected) << cert;
    }
    // A private key is not a certificate, so the fingerprint command must exit with 1. Its error
    // output is discarded.
    EXPECT_EQ(Capture(ShellQuote(kProbe) + " fingerprint " + ShellQuote(dir / "key.pem") + " 2>/dev/null").exitCode, 1);
}

TEST(UtilProbe, KeyLoad) {
    struct Case {
        const char* file;
        const char* password;
        int exitCode;
        const char* starts;
    };
    // Encrypted keys in PKCS#8 and traditional form load with the right password. A wrong or empty
    // password gives the wrong-password message, and a certificate given as a key gives the read
    // error. Only the message start is fixed because library error text follows it.
    const Case cases[] = {
        {"key_pkcs8_enc.pem", "pw", 0, "OK"},
        {"key_traditional_enc.pem", "pw", 0, "OK"},
        {"key_plain.pem", "", 0, "OK"},
        {"key_pkcs8_enc.pem", "wrong", 1, "Wrong password, or the key is not encrypted the way expected: "},
        {"key_traditional_enc.pem", "", 1, "Wrong password, or the key is not encrypted the way expected: "},
        {"cert.pem", "", 1, "Could not read private key: "},
    };
    for (const auto& c : cases) {
        // Standard input is closed by RunCommand: a terminal prompt would fail here rather than wait.
        auto r =
            Capture(ShellQuote(kProbe) + " keyload " + ShellQuote(kFixtures + c.file) + " " + ShellQuote(c.password));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.file << " " << r.output;
        // rfind from position 0 returns 0 only when the output begins with the expected text,
        // making this a prefix test.
        EXPECT_EQ(r.output.rfind(c.starts, 0), 0u) << c.file << " " << r.output;
    }
}

}  // namespace

namespace {

// The profile commands, with jq as the outside JSON reader; each run has its own secret-store folder.
class ProfileProbe : public ::testing::Test {
protected:
    // Runs the probe inside the test's folder with XDG_CONFIG_HOME under that folder, so each test
    // starts with an empty store of its own. The exit code is handed back only when a pointer is
    // given.
    std::string Run(const std::string& args, int* exitCode = nullptr) {
        // In the test's folder, so the relative file names of the initial settings name nothing.
        auto r = Capture("cd " + ShellQuote(dir.path()) + " && XDG_CONFIG_HOME=" + ShellQuote(dir / "config") + " " +
                         ShellQuote(kProbe) + " " + args);
        if (exitCode) *exitCode = r.exitCode;
        return Chomp(r.output);
    }
    TempDir dir;
};

TEST_F(ProfileProbe, SavedProfileIsWhatAnOutsideReaderExpects) {
    const std::string out = dir / "saved.json";
    int rc = -1;
    EXPECT_EQ(Run("save-profile " + ShellQuote(out), &rc), "Profile saved to: " + out);
    EXPECT_EQ(rc, 0);
    // keys_unsorted keeps file order, so the expected list pins both the field names and their
    // saved order.
    auto keys = Capture("jq -r 'keys_unsorted | join(\",\")' " + ShellQuote(out));
    ASSERT_EQ(keys.exitCode, 0);
    EXPECT_EQ(Chomp(keys.output),
              "CaCertSerialNumber,FFDHEgroup,advancedCaFields,advancedFields,alpha,border,caCertFilename,"
              "caCnfFilename,caKeyFilename,caPubKeyFilename,caSubject,caSubjectFields,caValidityDays,certFilename,"
              "certSerialNumber,certType,certValidityDays,cnfFilename,createEndEntity,deleteCsrAfterSigning,"
              "description,dhBitsIndex,dsaBits,dsaBitsIndex,eeSection,encryptTraditional,exportAsPkcs8,"
              "flattenToPem,fontScale,fontSize,keyFilename,keyType,loadCjkGlyphs,paddingX,paddingY,pfxFilename,"
              "pfxFriendlyName,profilePath,pubKeyFilename,rememberCaPassword,rememberPfxPassword,"
              "rememberPkcs8Password,rounding,rsaKeyBits,rsaKeyBitsIndex,saveAsName,selectedCfgSection,"
              "selectedCurveIndex,selectedFormat,selectedHashAlgo,showStatusBar,showSystemInfo,showTooltips,"
              "spacingX,spacingY,subject,subjectFields,themeIndex,timestamp,useExistingCA,usePKI");
    // Lists the keys of the two field objects, each joined by commas, with one space between the
    // two lists.
    auto types = Capture("jq -r '[.subjectFields, .advancedCaFields | keys_unsorted | join(\",\")] | join(\" \")' " +
                         ShellQuote(out));
    EXPECT_EQ(Chomp(types.output),
              "C,CN,L,O,OU,ST,email dc1,dc2,givenName,postalCode,serialNumber,street,surname,title");
    EXPECT_EQ(Chomp(Capture("jq -r '.timestamp | test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$\")' " +
                            ShellQuote(out))
                        .output),
              "true");
    // The saved file must end without a trailing newline.
    EXPECT_NE(ReadTestFile(out).back(), '\n');

    const std::string again = dir / "again.json";
    EXPECT_EQ(Run("load-profile " + ShellQuote(out) + " " + ShellQuote(again), &rc),
              "Profile loaded from: " + out + "\nProfile saved to: " + again);
    EXPECT_EQ(rc, 0);
    // The timestamp changes between saves, so it is deleted before comparing. The -S option sorts
    // keys, so only the values are compared.
    EXPECT_EQ(Capture("jq -S 'del(.timestamp)' " + ShellQuote(out)).output,
              Capture("jq -S 'del(.timestamp)' " + ShellQuote(again)).output);

    // A missing source and a folder that does not exist each give a failure message and exit code
    // 1.
    EXPECT_EQ(Run("load-profile " + ShellQuote(dir / "missing.json"), &rc), "Failed to read: " + dir / "missing.json");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Run("save-profile " + ShellQuote(dir / "no/such.json"), &rc), "Failed to write: " + dir / "no/such.json");
    EXPECT_EQ(rc, 1);
}

TEST_F(ProfileProbe, ExportBundle) {
    const std::string profile = dir / "p.json";
    int rc = -1;
    Run("save-profile " + ShellQuote(profile), &rc);
    ASSERT_EQ(rc, 0);
    // The bundle is written beside the profile as <name>_bundle.zip and holds only the profile
    // file.
    EXPECT_EQ(Run("export-bundle " + ShellQuote(profile), &rc), "Exported: " + dir / "p_bundle.zip");
    EXPECT_EQ(rc, 0);
    auto list = Capture("unzip -Z1 " + ShellQuote(dir / "p_bundle.zip"));
    EXPECT_EQ(Chomp(list.output), "p.json");
    // A profile file that does not exist is reported as a parse failure.
    EXPECT_EQ(Run("export-bundle " + ShellQuote(dir / "none.json"), &rc).rfind("Failed to parse profile: ", 0), 0u);
    EXPECT_EQ(rc, 1);
}

TEST_F(ProfileProbe, ProtectAndUnprotect) {
    int rc = -1;
    // The protected text is fed back to unprotect, which must return the original with its space.
    // Empty input to either command gives no output and exit code 1.
    const std::string text = Run("protect 'pass word'", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Run("unprotect " + ShellQuote(text), &rc), "pass word");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Run("unprotect ''", &rc), "");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Run("protect ''", &rc), "");
    EXPECT_EQ(rc, 1);
}

}  // namespace
