/*
 * Checks the pure form rules on the Certificate form without drawing anything.
 * ApplyCertificateFormRules is given fresh AppState objects and must force or clear dependent
 * flags, pick CA file paths and pull indexes and iteration counts back into range. The size-list
 * getters and SizeListIndex are checked at the edges of their tables. CertTypeSwitchTest writes
 * small .cnf templates into a temporary extensions folder and points exeDir at it, so that
 * ApplyCertTypeSwitch can load a template for each certificate type, warn or refuse when needed,
 * and do nothing when the type is unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "settings/app_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/cert_form.h"
#include "util/text_copy.h"

namespace {

// A table of cases: each one sets the inputs, starts createEndEntity, pfxEnabled, flattenToPem and
// encryptTraditional at true, and lists which of them the rules leave. In these cases keyType 3
// clears PFX and flatten, keyType 4 also clears encryptTraditional, and the demoCA paths appear
// only for CA types with PKI set and a key type other than 4.
TEST(CertificateFormRulesTest, ForcedValuesAndDerivedFlags) {
    struct Case {
        const char* name;
        int certType, keyType;
        bool useExistingCA, signExternalCsr, pki, exportAsPkcs8;
        // expected
        bool createEndEntity, existing, external, pfx, flatten, encryptTraditional;
        bool demoCaPaths;
    } const cases[] = {
        {"CA, existing, external", 3, 0, true, true, false, false, false, true, true, true, true, true, false},
        {"CA, existing, own key", 3, 0, true, false, false, false, true, true, false, true, true, true, false},
        {"CA, new, external dropped", 3, 0, false, true, false, false, false, false, false, true, true, true, false},
        {"self-signed after CA", 0, 0, true, true, false, false, false, false, false, true, true, true, false},
        {"request after CA", 6, 0, true, true, true, false, false, false, false, true, true, true, false},
        {"CA with DH", 4, 3, true, false, false, false, false, false, false, false, false, true, false},
        {"CA with X25519", 5, 4, true, false, true, false, false, false, false, false, false, false, false},
        {"CA with Ed25519 in demoCA", 3, 6, false, false, true, false, true, false, false, true, true, false, true},
        {"PKCS#8 export", 0, 0, false, false, false, true, false, false, false, true, true, false, false},
        {"CA in demoCA", 5, 0, false, false, true, false, true, false, false, true, true, true, true},
        {"self-signed keeps its CA paths", 0, 0, false, false, true, false, false, false, false, true, true, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a default AppState, so no case sees another case's output and the
        // CA filenames begin at rootCA.crt, rootCA.key and publicCA.key.
        auto s = std::make_unique<AppState>();
        s->certType = c.certType;
        s->keyType = c.keyType;
        s->useExistingCA = c.useExistingCA;
        s->signExternalCsr = c.signExternalCsr;
        // usePKI and pkiReady are set together, so a PKI counts as both chosen and ready.
        s->usePKI = s->pkiReady = c.pki;
        s->exportAsPkcs8 = c.exportAsPkcs8;
        s->createEndEntity = true;
        // Every output flag starts true, so a false in the table means the rules cleared it.
        s->pfxEnabled = s->flattenToPem = s->encryptTraditional = true;
        ApplyCertificateFormRules(*s);
        EXPECT_EQ(s->createEndEntity, c.createEndEntity);
        EXPECT_EQ(s->useExistingCA, c.existing);
        EXPECT_EQ(s->signExternalCsr, c.external);
        EXPECT_EQ(s->pfxEnabled, c.pfx);
        EXPECT_EQ(s->flattenToPem, c.flatten);
        EXPECT_EQ(s->encryptTraditional, c.encryptTraditional);
        // Types 3 to 5 are the CA types and type 6 is the request, whatever the other inputs are.
        EXPECT_EQ(s->isCaType, c.certType >= 3 && c.certType <= 5);
        EXPECT_EQ(s->isCsrType, c.certType == 6);
        if (c.demoCaPaths) {
            EXPECT_STREQ(s->caCertFilename, "demoCA/cacert.pem");
            EXPECT_STREQ(s->caKeyFilename, "demoCA/private/cakey.pem");
            EXPECT_STREQ(s->caPubKeyFilename, "demoCA/capub.pem");
        } else {
            EXPECT_STREQ(s->caCertFilename, "rootCA.crt");
            EXPECT_STREQ(s->caKeyFilename, "rootCA.key");
            EXPECT_STREQ(s->caPubKeyFilename, "publicCA.key");
        }
    }
}

// Every out-of-range value goes back to a fixed default: certType 99, keyType -3 and cipher 40
// become 0, curve 5 becomes 2, and iteration counts below 1 become 1.
TEST(CertificateFormRulesTest, RangesAndIterationCounts) {
    auto s = std::make_unique<AppState>();
    s->certType = 99;
    s->keyType = -3;
    s->msieKeyType = 7;
    s->selectedCurveIndex = 5;
    s->selectedFormat = -1;
    s->pkcs8Cipher = 40;
    s->macIterations = -1;  // would drop the PKCS#12 MAC
    s->pbeIterations = 0;
    s->pkcs8Iter = -5;
    // With only two cipher items, index 40 lies outside the list and is reset to 0.
    s->cipherComboItems = {"Default", "None (cleartext)"};
    ApplyCertificateFormRules(*s);
    EXPECT_EQ(s->certType, 0);
    EXPECT_EQ(s->keyType, 0);
    EXPECT_EQ(s->msieKeyType, 0);
    EXPECT_EQ(s->selectedCurveIndex, 2);
    EXPECT_EQ(s->selectedFormat, 0);
    EXPECT_EQ(s->pkcs8Cipher, 0);
    EXPECT_EQ(s->macIterations, 1);
    EXPECT_EQ(s->pbeIterations, 1);
    EXPECT_EQ(s->pkcs8Iter, 1);
    // A valid count such as 2048 passes through unchanged, so the lower bound is the only clamp
    // shown here.
    s->macIterations = 2048;
    ApplyCertificateFormRules(*s);
    EXPECT_EQ(s->macIterations, 2048);
}

// Each getter returns false for an index outside its table; the RSA table has four entries, so
// index 4 fails while the DH table still has 8192 at index 4.
TEST(CertificateFormRulesTest, SizeListGettersStayInTheirTables) {
    const char* text = nullptr;
    // The getters take a non-const int pointer, so the const tables are cast to fit the signature.
    ASSERT_TRUE(GetRsaBitsItem(const_cast<int*>(rsaKeySizes), 1, &text));
    EXPECT_STREQ(text, "3072");
    EXPECT_FALSE(GetRsaBitsItem(const_cast<int*>(rsaKeySizes), 4, &text));
    EXPECT_FALSE(GetDsaBitsItem(const_cast<int*>(dsaKeySizes), 3, &text));
    EXPECT_FALSE(GetDhBitsItem(const_cast<int*>(dhKeySizes), -1, &text));
    ASSERT_TRUE(GetDhBitsItem(const_cast<int*>(dhKeySizes), 4, &text));
    EXPECT_STREQ(text, "8192");
    // SizeListIndex searches the first n entries and returns the position of the size, or -1 when
    // the size is not in the table, as with 1000.
    EXPECT_EQ(SizeListIndex(rsaKeySizes, 4, 4096), 2);
    EXPECT_EQ(SizeListIndex(rsaKeySizes, 4, 1000), -1);
}

class CertTypeSwitchTest : public ::testing::Test {
protected:
    // Each test starts with createEndEntity, an open section editor and eeSection "ee-before", so
    // a test can see which of these the switch changes.
    void SetUp() override {
        ResetAppState();
        std::filesystem::create_directory(dir / "extensions");
        const std::pair<const char*, const char*> files[] = {
            {"v3_tls.cnf", "[ req ]\n[ v3_req ]\nbasicConstraints = CA:FALSE\n"},
            {"v3_email.cnf", "[ v3_email ]\n"},
            {"v3_codesign.cnf", "[ other ]\n"},  // lacks its section
            {"v3_ca_tls.cnf", "[ v3_ca_tls ]\n[ v3_tls ]\n"},
            {"v3_ca_email.cnf", "[ v3_ca_email ]\n[ v3_email ]\n"},
            {"v3_ca_codesign.cnf", "[ v3_ca_codesign ]\n[ v3_codesign ]\n"},
        };
        // Writes each template under the temporary extensions folder; v3_codesign.cnf lacks a
        // [v3_codesign] section, which leads to the warning case.
        for (const auto& [name, text] : files) WriteTestFile(dir / ("extensions/" + std::string(name)), text);
        // exeDir points at the temporary folder, so template paths are worked out under it.
        CopyBounded(app.exeDir, dir.path());
        app.createEndEntity = true;
        app.sectionEditorOpen = true;
        app.eeSection = "ee-before";
    }
    void TearDown() override { ResetAppState(); }
    TempDir dir;
};

// Non-CA types load into cnfFilename, CA types load into caCnfFilename and set eeSection to the
// matching end-entity section, and type 6 loads no template at all.
TEST_F(CertTypeSwitchTest, EachTypeLoadsItsTemplate) {
    struct Case {
        int certType;
        const char* file;  // nullptr: no template
        bool ca;
        std::string section;  // expected selectedSection
        std::string warning;  // expected status at level 1, or ""
        std::string eeSection;
        bool createEndEntity;
    };
    const Case cases[] = {
        {0, "v3_tls.cnf", false, "v3_req", "", "ee-before", false},
        {1, "v3_email.cnf", false, "v3_email", "", "ee-before", false},
        {2, "v3_codesign.cnf", false, "other",
         "Template is missing expected section [v3_codesign] - using [other]. Check the .cnf file.", "ee-before",
         false},
        {3, "v3_ca_tls.cnf", true, "v3_ca_tls", "", "v3_tls", true},
        {4, "v3_ca_email.cnf", true, "v3_ca_email", "", "v3_email", true},
        {5, "v3_ca_codesign.cnf", true, "v3_ca_codesign", "", "v3_codesign", true},
        {6, nullptr, false, "v3_ca_codesign", "", "ee-before", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certType);
        // SetUp runs again for each case, so the state and files a case starts from do not depend
        // on the case before it.
        SetUp();
        const std::string cnfBefore = app.cnfFilename, caCnfBefore = app.caCnfFilename;
        app.certType = c.certType;
        ApplyCertTypeSwitch();
        EXPECT_EQ(app.lastCertType, c.certType);
        EXPECT_EQ(app.isCaType, c.ca);
        EXPECT_EQ(app.isCsrType, c.certType == 6);
        EXPECT_EQ(app.createEndEntity, c.createEndEntity);
        EXPECT_EQ(app.eeSection, c.eeSection);
        EXPECT_EQ(app.selectedSection, c.section);
        const std::string path = c.file ? dir / ("extensions/" + std::string(c.file)) : "";
        if (c.file == nullptr) {
            EXPECT_EQ(app.cnfFilename, cnfBefore);
            EXPECT_EQ(app.caCnfFilename, caCnfBefore);
            EXPECT_TRUE(app.sectionEditorOpen);
        } else {
            EXPECT_EQ(c.ca ? app.caCnfFilename : app.cnfFilename, path);
            EXPECT_EQ(c.ca ? app.cnfFilename : app.caCnfFilename, c.ca ? cnfBefore : caCnfBefore);
            EXPECT_FALSE(app.sectionEditorOpen);
            // A CA template's editor text contains "[v3_ca", while for other types any section
            // header is enough.
            EXPECT_NE(app.cnfEditorText.find("[" + std::string(c.ca ? "v3_ca" : "")), std::string::npos);
        }
        if (!c.warning.empty()) {
            EXPECT_EQ(app.statusText, c.warning);
            EXPECT_EQ(app.statusLevel, kStatusWarning);
        } else {
            EXPECT_NE(app.statusLevel, kStatusWarning);
        }
        // Unchanged type: nothing runs again.
        app.selectedSection = "changed";
        ApplyCertTypeSwitch();
        EXPECT_EQ(app.selectedSection, "changed");
    }
}

TEST_F(CertTypeSwitchTest, TypeFromAProfileAndOutOfRangeTypes) {
    app.certType = 4;  // as a loaded profile leaves it
    ApplyCertTypeSwitch();
    EXPECT_EQ(app.caCnfFilename, dir / "extensions/v3_ca_email.cnf");
    EXPECT_EQ(app.selectedSection, "v3_ca_email");
    EXPECT_EQ(app.eeSection, "v3_email");

    // An out-of-range type makes the switch do nothing harmful: no CA flags and the CA template is
    // kept; after the rules reset the type to 0, the TLS template is loaded.
    for (int bad : {99, -7}) {
        app.certType = bad;
        EXPECT_NO_FATAL_FAILURE(ApplyCertTypeSwitch());
        EXPECT_FALSE(app.isCaType);
        EXPECT_EQ(app.caCnfFilename, dir / "extensions/v3_ca_email.cnf");
        // The tab brings it into range before the switch runs.
        ApplyCertificateFormRules(app);
        ApplyCertTypeSwitch();
        EXPECT_EQ(app.certType, 0);
        EXPECT_EQ(app.cnfFilename, dir / "extensions/v3_tls.cnf");
    }
}

TEST_F(CertTypeSwitchTest, TemplatePathThatDoesNotFitIsRefused) {
    // A 300-character folder name makes the template path too long, so the switch must leave
    // cnfFilename as it was and report an error that starts with "Path too long: ".
    const std::string deep = std::string(300, 'd');
    CopyBounded(app.exeDir, dir / deep);
    const std::string before = app.cnfFilename;
    app.certType = 1;
    ApplyCertTypeSwitch();
    EXPECT_EQ(app.cnfFilename, before);
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_EQ(app.statusText.rfind("Path too long: ", 0), 0u);
}

}  // namespace
