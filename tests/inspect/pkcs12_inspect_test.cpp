#include "inspect/pkcs12_inspect.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/cert_fixtures.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "util/key_derivation_bound.h"
#include "util/ossl_ptr.h"

using certfix::RunOpenssl;

namespace {

const char kItemWarning[] = "Failed to unpack an encrypted PKCS#7 bag (wrong password?)";
const char kKeyWarning[] = "Failed to decrypt key bag (wrong password?)";
const char kNoMac[] = "No MAC found in PKCS#12.";
const char kInvalid[] = "Invalid or corrupt PKCS#12 file.";
const char kOpenFailed[] = "Failed to open .pfx file.";

const char kPbes2[] = "1.2.840.113549.1.5.13";
const char kAes256Cbc[] = "2.16.840.1.101.3.4.1.42";
const char kPbkdf2[] = "1.2.840.113549.1.5.12";
const char kHmacSha256[] = "1.2.840.113549.2.9";
const char kSha256[] = "2.16.840.1.101.3.4.2.1";
const char kSha3_256[] = "2.16.840.1.101.3.4.2.8";
const char kSha1[] = "1.3.14.3.2.26";
const char kPbe3Des[] = "1.2.840.113549.1.12.1.3";

// "Zürich ключ": stored by the CLI as a BMPString.
const char kName[] = "Z\xC3\xBCrich \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87";

std::string Q(const std::string& s) { return ShellQuote(s); }

// `openssl x509 -noout -fingerprint -sha256 -serial` as its two values.
struct CliCert {
    std::string fingerprint;
    std::string serial;
};
CliCert CliCertOf(const std::string& certPath) {
    std::istringstream in(RunOpenssl("x509 -noout -fingerprint -sha256 -serial -in " + Q(certPath)));
    CliCert out;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (line.rfind("sha256 Fingerprint", 0) == 0 || line.rfind("SHA256 Fingerprint", 0) == 0)
            out.fingerprint = line.substr(eq + 1);
        if (line.rfind("serial", 0) == 0) out.serial = line.substr(eq + 1);
    }
    return out;
}

// The first "localKeyID: 4C 25 ..." of `openssl pkcs12 -info -nodes`, colon-joined.
std::string CliLocalKeyId(const std::string& p12, const std::string& password) {
    const std::string text = RunOpenssl("pkcs12 -info -nodes -in " + Q(p12) + " -passin " + Q("pass:" + password));
    const std::size_t at = text.find("localKeyID: ");
    if (at == std::string::npos) return std::string();
    std::string hex = text.substr(at + 12, text.find('\n', at) - at - 12);
    while (!hex.empty() && hex.back() == ' ') hex.pop_back();
    for (char& c : hex)
        if (c == ' ') c = ':';
    return hex;
}

// DER of a private key PEM, through openssl, so the two sides are compared as keys and not as texts.
std::string KeyDer(const TempDir& dir, const std::string& pem) {
    WriteTestFile(dir / "compare.pem", pem);
    RunOpenssl("pkey -in " + Q(dir / "compare.pem") + " -outform DER -out " + Q(dir / "compare.der"));
    return ReadTestFile(dir / "compare.der");
}

EvpPkeyPtr LoadKey(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    return EvpPkeyPtr(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr);
}
X509Ptr LoadCert(const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    return X509Ptr(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

// A file as PKCS12_create(NULL, ...) makes it: the null password, which the MAC tells apart from "". With
// macDigest, the MAC is made with that digest and macIter instead of the library's default.
void WriteNullPasswordFile(const std::string& path, const std::string& keyPath, const std::string& certPath, int keyNid,
                           int certNid, int macIter, const EVP_MD* macDigest = nullptr) {
    EvpPkeyPtr key = LoadKey(keyPath);
    X509Ptr cert = LoadCert(certPath);
    ASSERT_TRUE(key && cert);
    Pkcs12Ptr p12(PKCS12_create(nullptr, "nopass", key.get(), cert.get(), nullptr, keyNid, certNid, 0,
                                macDigest ? -1 : macIter, 0));
    ASSERT_TRUE(p12);
    if (macDigest) {
        ASSERT_EQ(PKCS12_set_mac(p12.get(), nullptr, 0, nullptr, 0, macIter, macDigest), 1);
    }
    FilePtr out(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(out && i2d_PKCS12_fp(out.get(), p12.get()) == 1);
}

// An attribute whose value has exactly this string type (a non-MBSTRING type passes the string object).
bool AddStringAttribute(PKCS12_SAFEBAG* bag, int nid, int type, const char* text) {
    std::unique_ptr<ASN1_STRING, decltype(&ASN1_STRING_free)> value(ASN1_STRING_type_new(type), ASN1_STRING_free);
    return value && ASN1_STRING_set(value.get(), text, -1) == 1 &&
           PKCS12_add1_attr_by_NID(bag, nid, type, reinterpret_cast<const unsigned char*>(value.get()), -1) == 1;
}

class InspectPkcs12Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const TempDir& d = *dir_;
        certfix::MakeKey(d / "key.pem", "rsa");
        certfix::MakeSelfSigned(d / "cert.pem", d / "key.pem", "/CN=pkcs12 leaf/O=Example");
        certfix::MakeKey(d / "other.key", "ec384");
        certfix::MakeSelfSigned(d / "same-subject.pem", d / "other.key", "/CN=pkcs12 leaf/O=Example");
        const std::string base = "pkcs12 -export -inkey " + Q(d / "key.pem") + " -in " + Q(d / "cert.pem") + " ";
        RunOpenssl(base + "-passout pass:pw -name " + Q(kName) + " -out " + Q(d / "modern.p12"));
        RunOpenssl(base + "-passout pass:pw -legacy -out " + Q(d / "legacy.p12"));
        RunOpenssl(base + "-passout pass:pw -nomac -out " + Q(d / "nomac.p12"));
        RunOpenssl(base + "-passout pass:pw -keypbe NONE -certpbe NONE -out " + Q(d / "plain.p12"));
        RunOpenssl(base + "-passout pass:pw -certfile " + Q(d / "same-subject.pem") + " -out " + Q(d / "two.p12"));
        RunOpenssl(base + "-passout pass: -out " + Q(d / "emptypass.p12"));
        RunOpenssl(base + "-passout pass: -nomac -out " + Q(d / "emptypass-nomac.p12"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void TearDown() override { EXPECT_EQ(ERR_peek_error(), 0u) << "the inspection left the error queue dirty"; }
    static const TempDir& Dir() { return *dir_; }

    static Pkcs12Info Inspect(const std::string& file, const char* password) {
        Pkcs12Info info;
        std::string err = "left over";
        EXPECT_TRUE(InspectPkcs12(Dir() / file, password, info, err)) << err;
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_TRUE(info.error.empty()) << info.error;
        EXPECT_EQ(info.version, 3);
        EXPECT_TRUE(info.authSafes.empty());
        EXPECT_TRUE(info.crls.empty());
        EXPECT_TRUE(info.secretBags.empty());
        EXPECT_TRUE(info.otherBags.empty());
        return info;
    }
    static TempDir* dir_;
};
TempDir* InspectPkcs12Test::dir_ = nullptr;

TEST_F(InspectPkcs12Test, ModernFileWithItsPassword) {
    const TempDir& d = Dir();
    // A caller's leftover error is not this call's business.
    ERR_put_error(ERR_LIB_USER, 0, 1, __FILE__, __LINE__);
    const Pkcs12Info info = Inspect("modern.p12", "pw");
    EXPECT_TRUE(info.macValid);
    EXPECT_EQ(info.macAlgorithm, kSha256);
    EXPECT_EQ(info.macIterations, 2048);
    EXPECT_EQ(info.mac.size(), 32u * 3 - 1);
    EXPECT_EQ(info.authSafeCount, 2);
    EXPECT_TRUE(info.warnings.empty());
    const std::string localKeyId = CliLocalKeyId(d / "modern.p12", "pw");
    ASSERT_FALSE(localKeyId.empty());

    ASSERT_EQ(info.certificates.size(), 1u);
    const Pkcs12CertEntry& cert = info.certificates[0];
    const CliCert cli = CliCertOf(d / "cert.pem");
    EXPECT_EQ(cert.subject, "/CN=pkcs12 leaf/O=Example");
    EXPECT_EQ(cert.issuer, "/CN=pkcs12 leaf/O=Example");
    EXPECT_EQ(cert.serial, cli.serial);
    EXPECT_EQ(cert.sha256Fingerprint, cli.fingerprint);
    EXPECT_EQ(cert.friendlyName, kName);
    EXPECT_EQ(cert.localKeyId, localKeyId);
    WriteTestFile(d / "entry-cert.pem", cert.pem);
    EXPECT_EQ(CliCertOf(d / "entry-cert.pem").fingerprint, cli.fingerprint);
    EXPECT_TRUE(cert.sha1Thumbprint.empty());
    EXPECT_TRUE(cert.notBefore.empty());

    ASSERT_EQ(info.keys.size(), 1u);
    const Pkcs12KeyEntry& key = info.keys[0];
    EXPECT_TRUE(key.encrypted);
    EXPECT_EQ(key.encryptionAlgorithm, kPbes2);
    EXPECT_EQ(key.cipher, kAes256Cbc);
    EXPECT_EQ(key.kdfAlgorithm, kPbkdf2);
    EXPECT_EQ(key.prfAlgorithm, kHmacSha256);
    EXPECT_EQ(key.iv.size(), 16u * 3 - 1);
    EXPECT_EQ(key.salt.size() % 3, 2u);
    EXPECT_EQ(key.iterations, 2048);
    EXPECT_EQ(key.friendlyName, kName);
    EXPECT_EQ(key.localKeyId, localKeyId);
    EXPECT_NE(key.pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    const std::string sourceDer = KeyDer(d, ReadTestFile(d / "key.pem"));
    EXPECT_EQ(KeyDer(d, key.pem), sourceDer);
    EXPECT_TRUE(key.keyAlgorithm.empty());
}

TEST_F(InspectPkcs12Test, WrongPasswordKeepsWhatNeedsNoPassword) {
    const Pkcs12Info info = Inspect("modern.p12", "wrong");
    EXPECT_FALSE(info.macValid);
    EXPECT_TRUE(info.macChecked);  // checked and failed: the wrong password, not a missing MAC
    EXPECT_EQ(info.macIterations, 2048);
    EXPECT_EQ(info.authSafeCount, 2);
    EXPECT_EQ(info.warnings, (std::vector<std::string>{kItemWarning, kKeyWarning}));
    EXPECT_TRUE(info.certificates.empty());
    ASSERT_EQ(info.keys.size(), 1u);
    EXPECT_TRUE(info.keys[0].encrypted);
    EXPECT_EQ(info.keys[0].cipher, kAes256Cbc);
    EXPECT_EQ(info.keys[0].iterations, 2048);
    EXPECT_TRUE(info.keys[0].pem.empty());
    EXPECT_EQ(info.keys[0].friendlyName, kName);
}

// One row per way of making the file; what each must give with the password named.
TEST_F(InspectPkcs12Test, FileVariants) {
    struct Case {
        const char* file;
        const char* password;
        bool macValid;
        const char* macAlgorithm;
        std::vector<std::string> warnings;
        std::size_t certificates;
        bool keyEncrypted;
        const char* keyAlgorithm;
    };
    const Case cases[] = {
        {"legacy.p12", "pw", true, kSha1, {}, 1, true, kPbe3Des},
        {"nomac.p12", "pw", false, "", {kNoMac}, 1, true, kPbes2},
        {"plain.p12", "pw", true, kSha256, {}, 1, false, ""},
        {"two.p12", "pw", true, kSha256, {}, 2, true, kPbes2},
        {"emptypass.p12", "", true, kSha256, {}, 1, true, kPbes2},
        {"emptypass-nomac.p12", "", false, "", {kNoMac}, 1, true, kPbes2},
        {"legacy.p12", "", false, kSha1, {kItemWarning, kKeyWarning}, 0, true, kPbe3Des},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / '" + c.password + "'");
        const Pkcs12Info info = Inspect(c.file, c.password);
        EXPECT_EQ(info.macValid, c.macValid);
        EXPECT_EQ(info.macChecked, !info.mac.empty());
        EXPECT_EQ(info.macAlgorithm, c.macAlgorithm);
        EXPECT_EQ(info.mac.empty(), std::string(c.macAlgorithm).empty());
        if (info.mac.empty()) {
            EXPECT_EQ(info.macIterations, 0);
        }
        EXPECT_EQ(info.warnings, c.warnings);
        EXPECT_EQ(info.certificates.size(), c.certificates);
        ASSERT_EQ(info.keys.size(), 1u);
        const Pkcs12KeyEntry& key = info.keys[0];
        EXPECT_EQ(key.encrypted, c.keyEncrypted);
        EXPECT_EQ(key.encryptionAlgorithm, c.keyAlgorithm);
        EXPECT_EQ(key.pem.empty(), c.certificates == 0);
        if (std::string(c.keyAlgorithm) != kPbes2) {
            // Only PBES2 carries the scheme, KDF and PBKDF2 parameters.
            EXPECT_TRUE(key.cipher.empty() && key.kdfAlgorithm.empty() && key.prfAlgorithm.empty());
            EXPECT_TRUE(key.salt.empty() && key.iv.empty());
            EXPECT_EQ(key.iterations, 0);
        }
    }
}

TEST_F(InspectPkcs12Test, SameSubjectCertificatesStayApart) {
    const Pkcs12Info info = Inspect("two.p12", "pw");
    ASSERT_EQ(info.certificates.size(), 2u);
    EXPECT_EQ(info.certificates[0].subject, info.certificates[1].subject);
    std::vector<std::string> fingerprints = {info.certificates[0].sha256Fingerprint,
                                             info.certificates[1].sha256Fingerprint};
    std::sort(fingerprints.begin(), fingerprints.end());
    std::vector<std::string> expected = {CliCertOf(Dir() / "cert.pem").fingerprint,
                                         CliCertOf(Dir() / "same-subject.pem").fingerprint};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fingerprints, expected);
}

// Files made without a password take the null one; an empty field opens them.
TEST_F(InspectPkcs12Test, NullPasswordFilesOpenWithAnEmptyField) {
    const TempDir& d = Dir();
    WriteNullPasswordFile(d / "null-pbes2.p12", d / "key.pem", d / "cert.pem", 0, 0, 0);
    WriteNullPasswordFile(d / "null-legacy.p12", d / "key.pem", d / "cert.pem", NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                          NID_pbe_WithSHA1And40BitRC2_CBC, 0);
    WriteNullPasswordFile(d / "null-legacy-nomac.p12", d / "key.pem", d / "cert.pem",
                          NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC, -1);
    struct Case {
        const char* file;
        bool macValid;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"null-pbes2.p12", true, {}},
        {"null-legacy.p12", true, {}},
        {"null-legacy-nomac.p12", false, {kNoMac}},
    };
    const std::string sourceDer = KeyDer(d, ReadTestFile(d / "key.pem"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Pkcs12Info info = Inspect(c.file, "");
        EXPECT_EQ(info.macValid, c.macValid);
        EXPECT_EQ(info.warnings, c.warnings);
        ASSERT_EQ(info.certificates.size(), 1u);
        EXPECT_EQ(info.certificates[0].friendlyName, "nopass");
        ASSERT_EQ(info.keys.size(), 1u);
        EXPECT_EQ(KeyDer(d, info.keys[0].pem), sourceDer);
        // A typed password is still that password: nothing opens.
        const Pkcs12Info typed = Inspect(c.file, "x");
        EXPECT_FALSE(typed.macValid);
        EXPECT_TRUE(typed.certificates.empty());
    }
}

// Bags built directly: a friendlyName as UTF8String (taken as it is) and one of a type that is left alone, in a
// plain safe with no MAC.
TEST_F(InspectPkcs12Test, BagAttributes) {
    const TempDir& d = Dir();
    X509Ptr cert = LoadCert(d / "cert.pem");
    EvpPkeyPtr key = LoadKey(d / "key.pem");
    ASSERT_TRUE(cert && key);
    STACK_OF(PKCS12_SAFEBAG)* raw = nullptr;
    PKCS12_SAFEBAG* certBag = PKCS12_add_cert(&raw, cert.get());
    SafeBagStackPtr bags(raw);
    ASSERT_TRUE(certBag);
    const char utf8[] = "zweite \xC3\xBC";
    ASSERT_TRUE(AddStringAttribute(certBag, NID_friendlyName, V_ASN1_UTF8STRING, utf8));
    const unsigned char id[] = {0x01, 0xAB, 0x00};
    ASSERT_TRUE(PKCS12_add_localkeyid(certBag, const_cast<unsigned char*>(id), sizeof id));
    PKCS12_SAFEBAG* keyBag = PKCS12_add_key(&raw, key.get(), 0, 0, -1, nullptr);
    ASSERT_TRUE(keyBag);
    ASSERT_TRUE(AddStringAttribute(keyBag, NID_friendlyName, V_ASN1_IA5STRING, "ia5"));
    STACK_OF(PKCS7)* safesRaw = nullptr;
    ASSERT_TRUE(PKCS12_add_safe(&safesRaw, raw, -1, 0, nullptr));
    Pkcs7StackPtr safes(safesRaw);
    Pkcs12Ptr p12(PKCS12_add_safes(safes.get(), 0));
    ASSERT_TRUE(p12);
    {
        FilePtr out(std::fopen((d / "attrs.p12").c_str(), "wb"));
        ASSERT_TRUE(out && i2d_PKCS12_fp(out.get(), p12.get()) == 1);
    }
    const Pkcs12Info info = Inspect("attrs.p12", "");
    EXPECT_EQ(info.authSafeCount, 1);
    EXPECT_EQ(info.warnings, std::vector<std::string>{kNoMac});
    ASSERT_EQ(info.certificates.size(), 1u);
    EXPECT_EQ(info.certificates[0].friendlyName, utf8);
    EXPECT_EQ(info.certificates[0].localKeyId, "01:AB:00");
    ASSERT_EQ(info.keys.size(), 1u);
    EXPECT_FALSE(info.keys[0].encrypted);
    EXPECT_TRUE(info.keys[0].friendlyName.empty());
    EXPECT_TRUE(info.keys[0].localKeyId.empty());
}

TEST_F(InspectPkcs12Test, Failures) {
    const TempDir& d = Dir();
    WriteTestFile(d / "text.p12", "this is no PKCS#12 file\n");
    RunOpenssl("base64 -in " + Q(d / "modern.p12") + " -out " + Q(d / "modern.b64"));
    WriteTestFile(d / "pem.p12",
                  "-----BEGIN PKCS12-----\n" + ReadTestFile(d / "modern.b64") + "-----END PKCS12-----\n");
    ASSERT_EQ(::mkfifo((d / "fifo.p12").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((d / "folder.p12").c_str(), 0700), 0);
    // A PFX whose data item holds no SEQUENCE of content infos.
    WriteTestFile(d / "badsafe.cnf",
                  "asn1=SEQUENCE:pfx\n[pfx]\nversion=INTEGER:3\nauthsafe=SEQUENCE:ci\n"
                  "[ci]\ntype=OID:pkcs7-data\ncontent=EXPLICIT:0,OCTETSTRING:garbage\n");
    RunOpenssl("asn1parse -genconf " + Q(d / "badsafe.cnf") + " -noout -out " + Q(d / "badsafe.p12"));
    struct Case {
        const char* file;
        const char* message;
        int version;
    };
    const Case cases[] = {
        {"text.p12", kInvalid, -1},       {"pem.p12", kInvalid, -1},      // DER only
        {"missing.p12", kOpenFailed, -1}, {"fifo.p12", kOpenFailed, -1},  // would block in open(2)
        {"folder.p12", kOpenFailed, -1},  {"badsafe.p12", "Failed to unpack PKCS#12 authsafes.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Pkcs12Info info;
        info.macValid = true;
        std::string err = "left over";
        EXPECT_FALSE(InspectPkcs12(d / c.file, "pw", info, err));
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(info.error, c.message);
        EXPECT_EQ(info.version, c.version);
        EXPECT_FALSE(info.macValid);
        EXPECT_EQ(info.warnings.empty(), c.version == -1);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// A file past the 8 MiB cap is refused as the other inspectors refuse it, before anything is decoded.
TEST_F(InspectPkcs12Test, OversizedFileIsRefusedAtOnce) {
    const TempDir big;
    WriteOversizedFile(big / "big.p12", ReadTestFile(Dir() / "modern.p12"));
    Pkcs12Info info;
    std::string err;
    EXPECT_FALSE(InspectPkcs12(big / "big.p12", "pw", info, err));
    EXPECT_EQ(err, "Failed to open .pfx file: " + (big / "big.p12") + " is larger than the 8 MiB limit.");
}

// A shrouded key bag under scrypt with p = 10000 (openssl's N 16384 and r 8) would run for minutes; its
// N * r * p counts against the bound like an iteration count. The bag is an openssl-made key re-encoded.
TEST_F(InspectPkcs12Test, ScryptWorkCountsAgainstTheBound) {
    const std::string pem = certfix::CostlyKeyPem(certfix::Kdf::kScrypt, 10000, "pw");
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509SigPtr sig(PEM_read_bio_PKCS8(in.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(sig);
    SafeBagStackPtr bags(sk_PKCS12_SAFEBAG_new_null());
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create0_pkcs8(sig.get());
    ASSERT_NE(bag, nullptr);
    sig.release();
    ASSERT_GT(sk_PKCS12_SAFEBAG_push(bags.get(), bag), 0);
    Pkcs7StackPtr safes(sk_PKCS7_new_null());
    PKCS7* data = PKCS12_pack_p7data(bags.get());
    ASSERT_NE(data, nullptr);
    ASSERT_GT(sk_PKCS7_push(safes.get(), data), 0);
    Pkcs12Ptr p12(PKCS12_add_safes(safes.get(), 0));
    ASSERT_TRUE(p12);
    ASSERT_EQ(PKCS12_set_mac(p12.get(), "pw", -1, nullptr, 0, 2048, nullptr), 1);
    const std::string path = Dir() / "scrypt.p12";
    BioPtr out(BIO_new_file(path.c_str(), "wb"));
    ASSERT_EQ(i2d_PKCS12_bio(out.get(), p12.get()), 1);
    out.reset();

    Pkcs12Info info;
    std::string err;
    ASSERT_TRUE(InspectPkcs12(path, "pw", info, err)) << err;
    EXPECT_TRUE(info.macValid);
    EXPECT_EQ(info.warnings, std::vector<std::string>{"Key bag not decrypted: iteration count too large."});
    ASSERT_EQ(info.keys.size(), 1u);
    EXPECT_TRUE(info.keys[0].pem.empty());
}

// Counts patched to 2^31-1: unbounded, the three derivations would run for about 23 minutes.
TEST_F(InspectPkcs12Test, IterationCountsBeyondTheBoundAreSkipped) {
    Pkcs12Info info;
    std::string err;
    ASSERT_TRUE(
        InspectPkcs12(std::string(CERTAVO_SOURCE_DIR) + "/tests/fixtures/pkcs12/iterations_max.p12", "pw", info, err))
        << err;
    EXPECT_EQ(info.macIterations, 2147483647);
    EXPECT_FALSE(info.macValid);
    EXPECT_FALSE(info.macChecked);
    EXPECT_EQ(info.warnings, (std::vector<std::string>{"MAC not checked: iteration count too large (MAC iteration "
                                                       "count 2147483647 is above the limit of 10000000).",
                                                       "Encrypted item not decrypted: iteration count too large.",
                                                       "Key bag not decrypted: iteration count too large."}));
    EXPECT_TRUE(info.certificates.empty());
    ASSERT_EQ(info.keys.size(), 1u);
    EXPECT_EQ(info.keys[0].iterations, 2147483647);
    EXPECT_TRUE(info.keys[0].pem.empty());
}

// The MAC's iterations are weighed by its digest before anything is derived: each of these counts alone is within
// the bound (the empty password's two tries too), so they ran unweighed, 6 to 8 s each. Files from openssl with the
// count raised afterwards (the MAC no longer matches, which a check never run cannot tell).
TEST_F(InspectPkcs12Test, CostlyMacIsRefusedBeforeAnyDerivation) {
    struct Case {
        const char* name;
        const char* macalg;
        const char* password;
        long iterations;  // 0: as openssl wrote it (2048)
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"SHA3-256, right password", "sha3-256", "pw", 9000000,
         "MAC not checked: iteration count too large (MAC iteration count 9000000 is above the limit of 2500000 for "
         "SHA3-256)."},
        {"SHA-512, right password", "sha512", "pw", 9000000,
         "MAC not checked: iteration count too large (MAC iteration count 9000000 is above the limit of 5000000 for "
         "SHA512)."},
        {"SHA3-256, empty password", "sha3-256", "", 4900000,
         "MAC not checked: iteration count too large (MAC iteration count 4900000 is above the limit of 2500000 for "
         "SHA3-256)."},
        {"SHA3-256 as openssl writes it", "sha3-256", "pw", 0, ""},
        {"SHA-512 as openssl writes it", "sha512", "", 0, ""},
    };
    const TempDir& d = Dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string made = d / "mac-made.p12";
        RunOpenssl("pkcs12 -export -inkey " + Q(d / "key.pem") + " -in " + Q(d / "cert.pem") +
                   " -keypbe NONE -certpbe NONE -macalg " + c.macalg + " -passout " +
                   Q(std::string("pass:") + c.password) + " -out " + Q(made));
        BioPtr in(BIO_new_file(made.c_str(), "rb"));
        Pkcs12Ptr p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
        ASSERT_TRUE(p12);
        const X509_ALGOR* digest = nullptr;
        const ASN1_INTEGER* iter = nullptr;
        PKCS12_get0_mac(nullptr, &digest, nullptr, &iter, p12.get());
        ASSERT_TRUE(digest && iter);
        if (c.iterations > 0) {
            ASSERT_EQ(ASN1_INTEGER_set(const_cast<ASN1_INTEGER*>(iter), c.iterations), 1);
        }
        const bool costly = !c.warning.empty();
        // What the old count let through, and what the weighed one refuses.
        EXPECT_LE(ASN1_INTEGER_get(iter) * (c.password[0] == '\0' ? 2 : 1), kMaxPkcs12Iterations);
        EXPECT_EQ(Pkcs12MacWork(digest, iter) > kMaxPkcs12Iterations, costly);
        const std::string file = "mac-" + std::to_string(&c - cases.data()) + ".p12";
        BioPtr out(BIO_new_file((d / file).c_str(), "wb"));
        ASSERT_TRUE(out && i2d_PKCS12_bio(out.get(), p12.get()) == 1);
        out.reset();

        const Pkcs12Info info = Inspect(file, c.password);
        // macChecked: every try ran. The items are plain, so the MAC is the only derivation there is.
        EXPECT_EQ(info.macChecked, !costly);
        EXPECT_EQ(info.macValid, !costly);
        EXPECT_EQ(info.warnings, costly ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
        EXPECT_EQ(info.macIterations, c.iterations > 0 ? c.iterations : 2048);
        ASSERT_EQ(info.certificates.size(), 1u);
        ASSERT_EQ(info.keys.size(), 1u);
        EXPECT_FALSE(info.keys[0].pem.empty());
    }
}

// The empty field tries "" and then the null password, each booked against the bound: at 5,000,001 SHA-256
// iterations the first fits and the second does not. A try skipped leaves the MAC unchecked, never invalid, and
// the items are then opened with both passwords, as when there is no MAC (the PKCS#12 PBE of the key, unlike
// PBES2, tells "" from null).
TEST_F(InspectPkcs12Test, MacTryPastTheBoundLeavesTheMacUnchecked) {
    const TempDir& d = Dir();
    // SHA3-256 weighs four units an iteration: past half the bound at a quarter of the iterations, which keeps the
    // sanitizer build's derivations short.
    const long iterations = 1250001;
    WriteNullPasswordFile(d / "null-mac-1250001.p12", d / "key.pem", d / "cert.pem",
                          NID_pbe_WithSHA1And3_Key_TripleDES_CBC, -1, iterations, EVP_sha3_256());
    RunOpenssl("pkcs12 -export -inkey " + Q(d / "key.pem") + " -in " + Q(d / "cert.pem") +
               " -keypbe NONE -certpbe NONE -macalg sha3-256 -iter " + std::to_string(iterations) +
               " -passout pass: -out " + Q(d / "empty-mac-1250001.p12"));
    // openssl verifies the null password's MAC with an empty one.
    EXPECT_EQ(Openssl("pkcs12 -info -noout -in " + Q(d / "null-mac-1250001.p12") + " -passin pass:"), 0);
    const std::string skipped =
        "MAC not checked: iteration count too large to try the absent password after the empty one (MAC iteration "
        "count 1250001 is above the limit of 1249999 for SHA3-256).";
    struct Case {
        const char* file;
        const char* password;
        bool macValid;
        bool macChecked;
        std::string notChecked;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"null-mac-1250001.p12", "", false, false, skipped, {skipped}},
        // The first try verifies: nothing is skipped.
        {"empty-mac-1250001.p12", "", true, true, "", {}},
        // A typed password is the only try: it ran and failed.
        {"null-mac-1250001.p12", "x", false, true, "", {kKeyWarning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / '" + c.password + "'");
        const Pkcs12Info info = Inspect(c.file, c.password);
        EXPECT_EQ(info.macIterations, iterations);
        EXPECT_EQ(info.macAlgorithm, kSha3_256);
        EXPECT_EQ(info.macValid, c.macValid);
        EXPECT_EQ(info.macChecked, c.macChecked);
        EXPECT_EQ(info.macNotChecked, c.notChecked);
        EXPECT_EQ(info.warnings, c.warnings);
        EXPECT_EQ(info.certificates.size(), 1u);
        ASSERT_EQ(info.keys.size(), 1u);
        EXPECT_EQ(info.keys[0].pem.empty(), c.warnings == std::vector<std::string>{kKeyWarning});
    }
}

}  // namespace
