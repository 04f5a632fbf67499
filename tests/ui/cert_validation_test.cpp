/*
 * Drives the certificate form validator through a table of form states and checks each finding's
 * text, colour, blocking flag and same-line flag. It also checks that FindingsBlock agrees with
 * the expected rows. Each case starts from ValidForm, which yields no findings, and its setup
 * lambda changes only the fields under test. So each expected list names exactly the rows that
 * change provokes, in the order the validator emits them. Two further tests pin which cipher modes
 * suit a legacy PEM key, and how a lookup by NID feeds SelectPkcs8Cipher, including keeping the
 * previous cipher when the lookup fails.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generation/pkcs8_cipher.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/temp_dir.h"
#include "ui/cert_form.h"
#include "util/text_copy.h"

namespace {

// The four colours a finding may carry. Rows are compared by RGB components, not by these names,
// and kNamedRed is the only colour whose row is expected with sameLine set.
enum Colour { kRed, kLightRed, kOrange, kNamedRed };

// One row the validator should emit: its exact text, its colour, and whether FindingsBlock should
// count it as blocking.
struct Expected {
    std::string text;
    Colour colour;
    bool blocks;
};

// Maps a Colour to the RGBA the findings are compared against; only x, y and z are ever checked,
// never alpha. Anything not listed, which here means kNamedRed, falls to pure red.
ImVec4 ColourValue(Colour c) {
    switch (c) {
        case kRed:
            return ImVec4(1.0f, 0.3f, 0.3f, 1.0f);
        case kLightRed:
            return ImVec4(1.0f, 0.4f, 0.4f, 1.0f);
        case kOrange:
            return ImVec4(1.0f, 0.6f, 0.0f, 1.0f);
        default:
            return ImVec4(1.0f, 0.0f, 0.0f, 1.0f);
    }
}

// A form that passes every check: self-signed TLS, RSA, an encrypted key with its password.
std::unique_ptr<AppState> ValidForm() {
    auto s = std::make_unique<AppState>();
    // A cipher together with a non-empty password is what keeps the password row away; the
    // "initial form" case clears the password to bring that row back.
    s->pkcs8EvpCipher = EVP_aes_256_cbc();
    CopyBounded(s->pkcs8Password, "pw");
    return s;
}

// Row texts shared by several cases must match the validator's strings byte for byte. That
// includes the trailing space in kCaUnencrypted and the typographic apostrophe in kBundlesCaKey.
const char* const kSubjectRow = "Subject is empty or invalid (must start with '/')";
const char* const kPasswordRow =
    "PKCS#8/PEM password is required for the selected cipher (or set Cipher to None for an unencrypted key).";
const char* const kCaUnencrypted = "CA private key will be stored UNENCRYPTED (set CA's Key Password to encrypt). ";
const char* const kBundlesCaKey = "*Warning: Bundling your CA\u2019s private key increases its exposure*";
const char* const kSameKeyFile = "Public Key file must differ from the Private Key file";
const char* const kDsaSha512 =
    "OpenSSL 3.0 cannot verify DSA signatures made with SHA-512: choose SHA-256 or SHA-1 for a DSA key.";

// Turns the form into a CA type with a CA password already set, so the unencrypted-CA-key warning
// stays off unless a case clears caPassword.
void MakeCa(AppState& s, int certType = 3) {
    s.certType = certType;
    s.isCaType = true;
    CopyBounded(s.caPassword, "capw");
}

// Points the CA at files that really exist in dir, so the not-found rows stay quiet; cases built
// on this expect no row, so existence alone satisfies the check.
void UseExistingCa(AppState& s, const TempDir& dir) {
    MakeCa(s);
    s.useExistingCA = true;
    WriteTestFile(dir / "ca.key", "k");
    WriteTestFile(dir / "ca.crt", "c");
    CopyBounded(s.caKeyFilename, dir / "ca.key");
    CopyBounded(s.caCertFilename, dir / "ca.crt");
}

// Both bundles, the PKCS#12 one with a password.
void BundleBoth(AppState& s) {
    s.pfxEnabled = true;
    // The PKCS#12 password keeps the empty-password warning out, so bundle cases see only the
    // CA-key warning or nothing.
    CopyBounded(s.pfxPassword, "pp");
    s.flattenToPem = true;
}

TEST(ValidateCertFormTest, EachRowWithItsTextColourAndBlocking) {
    TempDir dir;
    // A directory standing in for a file: the "directory counts" cases expect no not-found row for
    // it, so the existence check accepts directories.
    std::filesystem::create_directory(dir / "folder");
    // setup mutates a fresh ValidForm state; expected lists rows in emission order, because the
    // loop compares them by index.
    struct Case {
        const char* name;
        std::function<void(AppState&)> setup;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"valid form", [](AppState&) {}, {}},
        {"initial form", [](AppState& s) { s.pkcs8Password[0] = '\0'; }, {{kPasswordRow, kRed, true}}},
        {"1 empty subject", [](AppState& s) { s.subject[0] = '\0'; }, {{kSubjectRow, kRed, true}}},
        {"1 no slash", [](AppState& s) { CopyBounded(s.subject, "CN=x"); }, {{kSubjectRow, kRed, true}}},
        // Build refuses these: openssl would leave the field out, the run refuses it.
        {"empty CN",
         [](AppState& s) { CopyBounded(s.subject, "/C=US/CN="); },
         {{"Subject field CN is empty: fill it in or take it out.", kRed, true}}},
        {"empty CA CN of a new CA",
         [](AppState& s) {
             MakeCa(s);
             CopyBounded(s.caSubject, "/O=Org/CN=");
         },
         {{"CA Subject field CN is empty: fill it in or take it out.", kRed, true}}},
        {"empty CN of an end entity a new CA does not issue",
         [](AppState& s) {
             // With createEndEntity off, the end-entity subject is not used, so its empty CN
             // raises nothing.
             MakeCa(s);
             s.createEndEntity = false;
             CopyBounded(s.subject, "/CN=");
         },
         {}},
        {"empty CA CN of an existing CA",
         [&dir](AppState& s) {
             // For an existing CA, an empty CN in caSubject draws no row, unlike the new-CA case
             // above.
             UseExistingCa(s, dir);
             s.createEndEntity = true;
             CopyBounded(s.caSubject, "/CN=");
         },
         {}},
        {"2", [](AppState& s) { s.certFilename[0] = '\0'; }, {{"Certificate filename is required", kRed, true}}},
        {"3", [](AppState& s) { s.keyFilename[0] = '\0'; }, {{"Key filename is required", kRed, true}}},
        {"4",
         [](AppState& s) {
             // The public key filename is required only once isModernKey is set.
             s.isModernKey = true;
             s.pubKeyFilename[0] = '\0';
         },
         {{"Public Key filename is required", kRed, true}}},
        {"5",
         [](AppState& s) {
             s.pfxEnabled = true;
             s.pfxFilename[0] = '\0';
             // The password is set so that only the filename row appears, not the empty-password
             // warning as well.
             CopyBounded(s.pfxPassword, "pp");
         },
         {{"PFX (PKCS#12) filename is required", kRed, true}}},
        {"6",
         [](AppState& s) {
             MakeCa(s);
             // Clearing the CA password gives a non-blocking orange warning; the next case shows
             // an existing CA gets no such warning.
             s.caPassword[0] = '\0';
         },
         {{kCaUnencrypted, kOrange, false}}},
        {"6 existing CA does not warn",
         [&dir](AppState& s) {
             UseExistingCa(s, dir);
             s.caPassword[0] = '\0';
         },
         {}},
        {"7", [](AppState& s) { s.pfxEnabled = true; }, {{"PFX (PKCS#12) password is empty! ", kOrange, false}}},
        // The bundles hold the CA's own pair only where a new CA issues nothing.
        {"8 after 7, new CA only",
         [](AppState& s) {
             // Rows come out in order: the PFX password warning first, then the CA-key bundle
             // warning as the same-line kNamedRed row.
             MakeCa(s);
             s.createEndEntity = false;
             s.pfxEnabled = true;
         },
         {{"PFX (PKCS#12) password is empty! ", kOrange, false}, {kBundlesCaKey, kNamedRed, false}}},
        {"8 flatten, new CA only",
         [](AppState& s) {
             MakeCa(s);
             s.createEndEntity = false;
             // Flattening to PEM alone is enough to raise the CA-key bundle warning.
             s.flattenToPem = true;
         },
         {{kBundlesCaKey, kNamedRed, false}}},
        {"8 new CA with an end entity",
         [](AppState& s) {
             // Once a new or existing CA also issues an end entity, or the certificate is
             // self-signed, the bundles raise no CA-key warning.
             MakeCa(s);
             s.createEndEntity = true;
             BundleBoth(s);
         },
         {}},
        {"8 existing CA with an end entity",
         [&dir](AppState& s) {
             UseExistingCa(s, dir);
             s.createEndEntity = true;
             BundleBoth(s);
         },
         {}},
        {"8 self-signed", [](AppState& s) { BundleBoth(s); }, {}},
        {"9",
         [&dir](AppState& s) {
             // missing.key is never written, so the key path fails the existence check and blocks
             // in light red.
             UseExistingCa(s, dir);
             CopyBounded(s.caKeyFilename, dir / "missing.key");
         },
         {{"CA Private Key not found", kLightRed, true}}},
        {"9 directory counts",
         [&dir](AppState& s) {
             UseExistingCa(s, dir);
             CopyBounded(s.caKeyFilename, dir / "folder");
         },
         {}},
        {"10",
         [&dir](AppState& s) {
             UseExistingCa(s, dir);
             CopyBounded(s.caCertFilename, dir / "missing.crt");
         },
         {{"CA Certificate not found", kLightRed, true}}},
        {"10 directory counts",
         [&dir](AppState& s) {
             UseExistingCa(s, dir);
             CopyBounded(s.caCertFilename, dir / "folder");
         },
         {}},
        {"11 blocks without a line",
         [&dir](AppState& s) {
             // signExternalCsr without externalCsrFilename gives a blocking row with empty text:
             // it stops generation but shows nothing. The last case in the table sets the filename
             // and clears it.
             UseExistingCa(s, dir);
             s.signExternalCsr = true;
         },
         {{"", kRed, true}}},
        {"12",
         [&dir](AppState& s) {
             // The key file does not exist and csrNewKey is off, so the request has no key to
             // load; "12 new key" shows that csrNewKey lifts the row.
             s.certType = 6;
             s.isCsrType = true;
             CopyBounded(s.keyFilename, dir / "missing.key");
         },
         {{"CSR: private key file not found (or tick 'Generate a new key').", kLightRed, true}}},
        {"12 directory counts",
         [&dir](AppState& s) {
             s.isCsrType = true;
             CopyBounded(s.keyFilename, dir / "folder");
         },
         {}},
        {"12 new key",
         [&dir](AppState& s) {
             s.isCsrType = true;
             s.csrNewKey = true;
             CopyBounded(s.keyFilename, dir / "missing.key");
         },
         {}},
        {"13 PKCS#8",
         [](AppState& s) {
             // The password row needs a reason to require a password, here PKCS#8 export; with
             // neither PKCS#8 nor legacy encryption (next case), an empty password is fine.
             s.encryptTraditional = false;
             s.exportAsPkcs8 = true;
             s.pkcs8Password[0] = '\0';
         },
         {{kPasswordRow, kRed, true}}},
        {"13 nothing requested",
         [](AppState& s) {
             s.encryptTraditional = false;
             s.pkcs8Password[0] = '\0';
         },
         {}},
        {"14 password with None",
         [](AppState& s) {
             // A null cipher while a password is still set draws an orange warning that the
             // password is ignored. NID -1 matches what SelectPkcs8Cipher stores for the None
             // entry, as the last test shows.
             s.pkcs8EvpCipher = nullptr;
             s.pkcs8CipherNid = -1;
         },
         {{"Cipher is None: the password / 'Encrypt legacy PEM' setting is IGNORED - key will be written "
           "UNENCRYPTED.",
           kOrange, false}}},
        {"14 legacy without password",
         [](AppState& s) {
             // Clearing the password does not silence the warning, since legacy PEM encryption is
             // still on in ValidForm.
             s.pkcs8EvpCipher = nullptr;
             s.pkcs8Password[0] = '\0';
         },
         {{"Cipher is None: the password / 'Encrypt legacy PEM' setting is IGNORED - key will be written "
           "UNENCRYPTED.",
           kOrange, false}}},
        {"15",
         [](AppState& s) {
             MakeCa(s);
             // pkiReady with a new CA warns that existing CA files will be overwritten, without
             // blocking.
             s.pkiReady = true;
         },
         {{"WARNING: Creating CA will overwrite The CA certificate and Key.", kOrange, false}}},
        {"unfetchable cipher",
         [](AppState& s) {
             s.exportAsPkcs8 = true;
             s.encryptTraditional = false;
             // Only the NID names the unfetchable cipher; pkcs8EvpCipher still holds AES-256-CBC
             // from ValidForm, yet the row appears, so the validator goes by the NID.
             s.pkcs8CipherNid = NID_aes_128_siv;
         },
         {{"Selected PKCS#8/PEM cipher cannot encrypt keys; choose another cipher.", kRed, true}}},
        {"legacy PEM with an AEAD cipher",
         [](AppState& s) { s.pkcs8EvpCipher = EVP_aes_128_ocb(); },
         {{"Selected cipher cannot encrypt a legacy PEM key (use a CBC, CFB or OFB cipher, or PKCS#8).", kRed, true}}},
        {"PKCS#8 with an AEAD cipher is not a legacy PEM",
         [](AppState& s) {
             // GCM is accepted under PKCS#8, because the legacy-mode check applies only while
             // encryptTraditional is on.
             s.exportAsPkcs8 = true;
             s.encryptTraditional = false;
             s.pkcs8EvpCipher = EVP_aes_128_gcm();
         },
         {}},
        {"public key over private key",
         [](AppState& s) {
             // Copying keyFilename into pubKeyFilename makes the two paths equal, which blocks;
             // the CA case does the same with the CA key names.
             s.isModernKey = true;
             s.encryptTraditional = false;
             s.exportAsPkcs8 = true;
             CopyBounded(s.pubKeyFilename, s.keyFilename);
         },
         {{kSameKeyFile, kRed, true}}},
        {"CA public key over CA key",
         [](AppState& s) {
             MakeCa(s);
             s.isModernKey = true;
             s.exportAsPkcs8 = true;
             s.encryptTraditional = false;
             CopyBounded(s.caPubKeyFilename, s.caKeyFilename);
         },
         {{kSameKeyFile, kRed, true}}},
        // OpenSSL 3.0 signs these but cannot verify them; the initial digest is SHA-512.
        {"DSA with SHA-512", [](AppState& s) { s.keyType = kKeyDsa; }, {{kDsaSha512, kRed, true}}},
        {"DSA with SHA3-256 for a CA and its end entity",
         [](AppState& s) {
             // Both the CA and its end entity would sign with this digest, yet a single row is
             // expected.
             MakeCa(s);
             s.createEndEntity = true;
             s.keyType = kKeyDsa;
             s.selectedHashAlgo = kHashSha3_256;
         },
         {{"OpenSSL 3.0 cannot verify DSA signatures made with SHA3-256: choose SHA-256 or SHA-1 for a DSA key.", kRed,
           true}}},
        {"EC with SHA3-512 for a new request key",
         [](AppState& s) {
             // A newly generated request key is checked too: SHA-512 is allowed for EC, as "EC
             // with SHA-512" shows, but SHA3-512 is not.
             s.certType = 6;
             s.isCsrType = true;
             s.csrNewKey = true;
             s.keyType = kKeyEc;
             s.selectedHashAlgo = kHashSha3_512;
         },
         {{"OpenSSL 3.0 cannot verify ECDSA signatures made with SHA3-512: choose SHA-256, SHA-384, SHA-512 or SHA-1 "
           "for an EC key.",
           kRed, true}}},
        {"DSA with SHA-256",
         [](AppState& s) {
             s.keyType = kKeyDsa;
             s.selectedHashAlgo = kHashSha256;
         },
         {}},
        {"EC with SHA-512", [](AppState& s) { s.keyType = kKeyEc; }, {}},
        // The key that signs comes from a file: the run checks it.
        {"DSA request key loaded from a file",
         [&dir](AppState& s) {
             // keyType DSA with the default SHA-512 would block a generated key, yet here, with
             // csrNewKey off, nothing is raised.
             s.certType = 6;
             s.isCsrType = true;
             s.csrNewKey = false;
             s.keyType = kKeyDsa;
             WriteTestFile(dir / "req.key", "k");
             CopyBounded(s.keyFilename, dir / "req.key");
         },
         {}},
        {"external request under an existing CA",
         [&dir](AppState& s) {
             UseExistingCa(s, dir);
             s.signExternalCsr = true;
             // Setting externalCsrFilename clears case 11's empty blocking row, and the DSA digest
             // row is skipped here as well.
             CopyBounded(s.externalCsrFilename, "r.csr");
             s.keyType = kKeyDsa;
         },
         {}},
    };
    // Each case gets a fresh ValidForm, so one setup cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AppState> s = ValidForm();
        c.setup(*s);
        const std::vector<CertFinding> got = ValidateCertForm(*s);
        // A count mismatch stops before indexing past either vector; since ASSERT returns from the
        // whole test body, the remaining cases are not run then.
        ASSERT_EQ(got.size(), c.expected.size());
        bool anyBlocks = false;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text);
            EXPECT_EQ(got[i].blocks, c.expected[i].blocks);
            const ImVec4 want = ColourValue(c.expected[i].colour);
            EXPECT_FLOAT_EQ(got[i].color.x, want.x);
            EXPECT_FLOAT_EQ(got[i].color.y, want.y);
            EXPECT_FLOAT_EQ(got[i].color.z, want.z);
            // Only kNamedRed rows are expected with sameLine set; every other colour must start
            // its own line.
            EXPECT_EQ(got[i].sameLine, c.expected[i].colour == kNamedRed);
            anyBlocks = anyBlocks || c.expected[i].blocks;
        }
        // FindingsBlock must be true exactly when at least one expected row blocks; case 11 checks
        // that an empty-text row counts.
        EXPECT_EQ(FindingsBlock(got), anyBlocks);
    }
}

// CBC, CFB and OFB suit a legacy PEM key; GCM, OCB, CTR, ECB, XTS, ChaCha20-Poly1305 and null do
// not.
TEST(ValidateCertFormTest, LegacyPemCipherModes) {
    struct Case {
        const EVP_CIPHER* cipher;
        bool suits;
    } const cases[] = {
        {EVP_aes_256_cbc(), true},        {EVP_des_ede3_cbc(), true}, {EVP_aes_128_cfb128(), true},
        {EVP_aes_192_ofb(), true},        {EVP_aes_128_gcm(), false}, {EVP_aes_256_ocb(), false},
        {EVP_aes_128_ctr(), false},       {EVP_aes_128_ecb(), false}, {EVP_aes_128_xts(), false},
        {EVP_chacha20_poly1305(), false}, {nullptr, false},
    };
    // The streamed cipher name, or "null", labels a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(CipherSuitsTraditionalPem(c.cipher), c.suits) << (c.cipher ? EVP_CIPHER_get0_name(c.cipher) : "null");
}

// Lookup by NID: -1 is found with no cipher (cleartext), 0 is found as AES-256-CBC, a real NID
// maps to its own cipher, and an unfetchable NID is not found.
TEST(ValidateCertFormTest, CipherLookupKeepsThePreviousCipherWhenNothingIsFetched) {
    struct Case {
        int nid;
        bool found;
        const EVP_CIPHER* expect;  // nullptr with found: cleartext
    };
    const Case cases[] = {{-1, true, nullptr},
                          {0, true, EVP_aes_256_cbc()},
                          {NID_aes_128_cbc, true, EVP_aes_128_cbc()},
                          {NID_aes_128_siv, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nid);
        const Pkcs8CipherLookup lookup = LookupPkcs8Cipher(c.nid);
        EXPECT_EQ(lookup.found, c.found);
        if (c.found && c.expect != nullptr) {
            ASSERT_NE(lookup.cipher, nullptr);
            EXPECT_EQ(EVP_CIPHER_get_nid(lookup.cipher), EVP_CIPHER_get_nid(c.expect));
        }
        if (c.found && c.expect == nullptr) {
            EXPECT_EQ(lookup.cipher, nullptr);
        }

        auto s = std::make_unique<AppState>();
        // cipherNids maps list indices to NIDs; index 2 holds the NID under test.
        s->cipherNids = {0, -1, c.nid};
        // A starting cipher other than the default, so a failed lookup visibly keeps it rather
        // than resetting.
        s->pkcs8EvpCipher = EVP_des_ede3_cbc();
        // The index and NID are stored whatever the lookup says; only the cipher pointer depends
        // on found.
        SelectPkcs8Cipher(*s, 2);
        EXPECT_EQ(s->pkcs8Cipher, 2);
        EXPECT_EQ(s->pkcs8CipherNid, c.nid);
        if (c.found)
            EXPECT_EQ(s->pkcs8EvpCipher, lookup.cipher);
        else
            EXPECT_EQ(s->pkcs8EvpCipher, EVP_des_ede3_cbc());  // a null would write the key in the clear
    }
}

}  // namespace
