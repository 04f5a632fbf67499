// The property tables against the definitions of the kinds: each key type's flags and size list, each
// certificate type's class and template, and no answer for an index outside a table.
#include "settings/kinds.h"

#include <gtest/gtest.h>
#include <openssl/conf.h>

#include <string>
#include <vector>

#include "settings/app_state.h"
#include "util/ossl_ptr.h"

namespace {

// A row's type must equal its index, so the row order also checks the enum values. The count
// assertion stops the loop before it reads past either table when a type is added on one side
// only.
TEST(KindTables, KeyTypes) {
    struct Row {
        int type;
        const char* name;
        bool modern, agreesOnly, edDsa, canSign;
        std::vector<int> sizes;
    };
    const Row rows[] = {
        {kKeyRsa, "RSA", false, false, false, true, {2048, 3072, 4096, 8192}},
        {kKeyEc, "ECC", false, false, false, true, {}},
        {kKeyDsa, "DSA", false, false, false, true, {1024, 2048, 3072}},
        {kKeyDh, "DH", false, true, false, false, {2048, 3072, 4096, 6144, 8192}},
        {kKeyX25519, "X25519", true, true, false, false, {}},
        {kKeyX448, "X448", true, true, false, false, {}},
        {kKeyEd25519, "Ed25519", true, false, true, true, {}},
        {kKeyEd448, "Ed448", true, false, true, true, {}},
    };
    ASSERT_EQ(static_cast<int>(std::size(rows)), kKeyTypeCount);
    for (int i = 0; i < kKeyTypeCount; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.type, i);
        EXPECT_TRUE(IsValidKeyType(i));
        EXPECT_STREQ(keyTypeProps[i].name, row.name);
        EXPECT_STREQ(keyTypeNames[i], row.name);
        EXPECT_EQ(IsModernKeyType(i), row.modern);
        EXPECT_EQ(IsKeyAgreementOnlyType(i), row.agreesOnly);
        EXPECT_EQ(IsEdDsaKeyType(i), row.edDsa);
        EXPECT_EQ(CanSignKeyType(i), row.canSign);
        // Only X25519 and X448 are both modern and agreement-only.
        EXPECT_EQ(IsModernAgreementKeyType(i), row.modern && row.agreesOnly);
        EXPECT_EQ(HasKeySizeList(i), !row.sizes.empty());
        // The table stores the sizes as a pointer and a count. Copying them into a vector compares
        // order and length at once, and an empty list must go with HasKeySizeList returning false.
        const std::vector<int> sizes(keyTypeProps[i].sizes, keyTypeProps[i].sizes + keyTypeProps[i].sizeCount);
        EXPECT_EQ(sizes, row.sizes);
        for (int bits : row.sizes) EXPECT_TRUE(IsListedKeySize(i, bits)) << bits;
        // 1536 is in no list, so every type must reject it, including types with no list at all.
        EXPECT_FALSE(IsListedKeySize(i, 1536));
    }
}

// Each certificate type has a class, which decides the three Is...CertType predicates, and an
// optional template file with a section plus, for CA-signed types only, a separate leaf section.
TEST(KindTables, CertTypes) {
    struct Row {
        int type;
        const char* name;
        CertClass certClass;
        const char* file;
        const char* section;
        const char* leafSection;
    };
    const Row rows[] = {
        {kCertSelfSignedTls, "Self-Signed TLS", kCertClassSelfSigned, "v3_tls.cnf", "v3_req", nullptr},
        {kCertSelfSignedEmail, "Self-Signed Email", kCertClassSelfSigned, "v3_email.cnf", "v3_email", nullptr},
        {kCertSelfSignedCodeSign, "Self-Signed CodeSign", kCertClassSelfSigned, "v3_codesign.cnf", "v3_codesign",
         nullptr},
        {kCertCaSignedTls, "CA-Signed TLS", kCertClassCaSigned, "v3_ca_tls.cnf", "v3_ca_tls", "v3_tls"},
        {kCertCaSignedEmail, "CA-Signed Email", kCertClassCaSigned, "v3_ca_email.cnf", "v3_ca_email", "v3_email"},
        {kCertCaSignedCodeSign, "CA-Signed CodeSign", kCertClassCaSigned, "v3_ca_codesign.cnf", "v3_ca_codesign",
         "v3_codesign"},
        {kCertCsr, "CSR (for external CA)", kCertClassRequest, nullptr, nullptr, nullptr},
    };
    ASSERT_EQ(static_cast<int>(std::size(rows)), kCertTypeCount);
    for (int i = 0; i < kCertTypeCount; ++i) {
        const Row& row = rows[i];
        const CertTypeProps& props = certTypeProps[i];
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.type, i);
        EXPECT_STREQ(props.name, row.name);
        EXPECT_STREQ(certTypeNames[i], row.name);
        EXPECT_EQ(props.certClass, row.certClass);
        EXPECT_EQ(IsSelfSignedCertType(i), row.certClass == kCertClassSelfSigned);
        EXPECT_EQ(IsCaCertType(i), row.certClass == kCertClassCaSigned);
        EXPECT_EQ(IsCsrCertType(i), row.certClass == kCertClassRequest);
        EXPECT_EQ(HasCertTemplate(i), row.file != nullptr);
        // The CSR type has no template: all three pointers must be null, and the loop skips the
        // file load below.
        if (row.file == nullptr) {
            EXPECT_EQ(props.templateFile, nullptr);
            EXPECT_EQ(props.section, nullptr);
            EXPECT_EQ(props.leafSection, nullptr);
            continue;
        }
        EXPECT_STREQ(props.templateFile, row.file);
        EXPECT_STREQ(props.section, row.section);
        if (row.leafSection == nullptr) {
            EXPECT_EQ(props.leafSection, nullptr);
        } else {
            EXPECT_STREQ(props.leafSection, row.leafSection);
        }
        // The leaf section, or else the main section, must count as a leaf section; for CA-signed
        // rows the main section must not.
        EXPECT_TRUE(IsLeafTemplateSection(row.leafSection ? row.leafSection : row.section));
        if (row.certClass == kCertClassCaSigned) {
            EXPECT_FALSE(IsLeafTemplateSection(row.section));
        }

        // The shipped template holds the sections the type selects.
        const std::string path = std::string(CERTAVO_SOURCE_DIR) + "/extensions/" + row.file;
        // NCONF_load returns a positive value on success and reports the failing line through
        // errorLine, which the message shows; a load failure stops this test.
        ConfPtr conf(NCONF_new(nullptr));
        long errorLine = 0;
        ASSERT_GT(NCONF_load(conf.get(), path.c_str(), &errorLine), 0) << path << " line " << errorLine;
        // Both the main and the leaf section must exist in the template file itself, not only in
        // the table.
        EXPECT_NE(NCONF_get_section(conf.get(), row.section), nullptr) << row.section;
        if (row.leafSection != nullptr) {
            EXPECT_NE(NCONF_get_section(conf.get(), row.leafSection), nullptr) << row.leafSection;
        }
    }
}

// Key predicates must answer false at -1, at the count and far past it, so that any int may be
// passed; certificate predicates are checked at -1 and at the count.
TEST(KindTables, IndicesOutsideTheTables) {
    for (int outside : {-1, int{kKeyTypeCount}, 1000}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(IsValidKeyType(outside));
        EXPECT_FALSE(IsModernKeyType(outside));
        EXPECT_FALSE(IsKeyAgreementOnlyType(outside));
        EXPECT_FALSE(IsEdDsaKeyType(outside));
        EXPECT_FALSE(CanSignKeyType(outside));
        EXPECT_FALSE(HasKeySizeList(outside));
        EXPECT_FALSE(IsListedKeySize(outside, 2048));
    }
    // kCertTypeCount is the first index past the certificate table, the same bound the loop above
    // uses.
    for (int outside : {-1, int{kCertTypeCount}}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(IsValidCertType(outside));
        EXPECT_FALSE(IsSelfSignedCertType(outside));
        EXPECT_FALSE(IsCaCertType(outside));
        EXPECT_FALSE(IsCsrCertType(outside));
        EXPECT_FALSE(HasCertTemplate(outside));
    }
    // Any hash outside the table means SHA-512; inside, the value itself.
    EXPECT_EQ(EffectiveHashAlgo(-1), kHashSha512);
    EXPECT_EQ(EffectiveHashAlgo(kHashAlgoCount), kHashSha512);
    // The lines after this one pin the defaults and a few table entries by index, so any
    // reordering of those tables is caught.
    EXPECT_EQ(EffectiveHashAlgo(kHashSha1), kHashSha1);
    EXPECT_EQ(kDefaultHashAlgo, kHashSha512);
    EXPECT_EQ(kDefaultEcCurve, kCurveP521);
    EXPECT_STREQ(curveNames[kDefaultEcCurve], "secp521r1");
    EXPECT_STREQ(hashAlgoNames[kHashSha3_224], "SHA3-224");
    EXPECT_STREQ(certFormatNames[kFormatDer], "DER (.cer)");
    EXPECT_STREQ(crlDigestNames[kCrlSha512], "sha512");
    EXPECT_STREQ(themeNames[kThemeLightFlat], "Light Flat");
    EXPECT_EQ(msieKeyTypeValues[kMsieKeySig], 0x80);
    EXPECT_EQ(msieKeyTypeValues[kMsieKeyEx], 0x10);
}

}  // namespace
