/*
 * Tests InspectCertificate and its helper functions by comparing them with the openssl command
 * line and, for serial numbers, with Python. A suite fixture creates keys and self-signed
 * certificates once. Each test loads a file through InspectCertificate and reads the record it
 * leaves in the global app object (inspectedCert, statusText, statusLevel). Because the result
 * goes through that shared state, SetUp clears it before every test. Several tests also check that
 * a load leaves the OpenSSL error queue empty. The table tests for DescribeSignatureAlgorithm,
 * SignatureColorName and SerialHexToDecimal need no files.
 */
#include "inspect/cert_inspect.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "inspect/classify.h"
#include "settings/app_state.h"
#include "support/cert_fixtures.h"
#include "support/temp_dir.h"
#include "util/time.h"

using certfix::RunOpenssl;

namespace {

// These warning texts must match entries in CertInfo::warnings exactly, so any change to the
// inspector's wording has to be made here too.
const char kSha1Warning[] = "This certificate is signed with SHA-1 (deprecated).";
const char kTbsWarning[] = "TBSCertificate signature OID differs from outer SignatureAlgorithm.";

// One folder of keys and certificates for the whole program; RSA key generation is the slow part.
class InspectCertificateTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Only three keys are made and reused for all
    // certificates. Some tests later add their own files to this same folder.
    static void SetUpTestSuite() {
        // Owned by the suite: created here and deleted in TearDownTestSuite, so every fixture file
        // lasts until the suite ends.
        dir_ = new TempDir();
        const TempDir& d = *dir_;
        certfix::MakeKey(d / "rsa.key", "rsa");
        certfix::MakeKey(d / "ec384.key", "ec384");
        certfix::MakeKey(d / "ed.key", "ed25519");
        // This config has a distinguished_name section and no extension section.
        // KeyVersionAndValidity expects the certificate made from it to be version 1 with no
        // extensions.
        WriteTestFile(d / "v1.cnf", "[req]\ndistinguished_name = dn\n[dn]\n");
        // FieldsMatchOpenssl and ExtensionValuesAndUnknownExtension depend on this exact SAN list
        // of two DNS names and one IP.
        certfix::MakeSelfSigned(
            d / "rsa256.pem", d / "rsa.key", "/C=DE/O=Example Org/CN=server.example",
            "-sha256 -addext " + ShellQuote("subjectAltName=DNS:a.example,DNS:b.example,IP:192.0.2.1"));
        certfix::MakeSelfSigned(d / "rsa1.pem", d / "rsa.key", "/CN=legacy", "-sha1");
        certfix::MakeSelfSigned(d / "ec384.pem", d / "ec384.key", "/CN=ecdsa", "-sha384");
        certfix::MakeSelfSigned(d / "ed.pem", d / "ed.key", "/CN=edwards");
        // The subject is split into two literals because a hex escape takes every hex digit after
        // it, so "\xB8de" would be read as a single escape. The repeated OU checks that order and
        // duplicates are kept.
        certfix::MakeSelfSigned(d / "utf8.pem", d / "ed.key",
                                "/CN=Caf\xC3\xA9 \xC3\x9Cnic\xC3\xB8"
                                "de/OU=First Unit/OU=Second Unit/O=Z\xC3\xBCrich AG",
                                "-utf8");
        certfix::MakeSelfSigned(d / "v1.pem", d / "ed.key", "/CN=version one", "-config " + ShellQuote(d / "v1.cnf"));
        // This PSS certificate sets its digest, MGF1 digest and salt explicitly. SignatureTable
        // expects all three to be decoded from it.
        certfix::MakeSelfSigned(d / "pss256.pem", d / "rsa.key", "/CN=pss",
                                "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 "
                                "-sigopt rsa_mgf1_md:sha256");
        // For this PSS certificate, SignatureTable expects an empty mgf1Digest and saltLength -1,
        // which are described as defaults.
        certfix::MakeSelfSigned(d / "pss-empty.pem", d / "rsa.key", "/CN=pss defaults",
                                "-sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20");
    }
    // Runs once after the last test of the suite.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // InspectCertificate writes into the global app object. Resetting the record, the text and the
    // level here stops an earlier test's record from hiding a failed load.
    void SetUp() override {
        app.inspectedCert.reset();
        app.statusText.clear();
        app.statusLevel = kStatusInfo;
    }
    // Gives the full path of a fixture in the suite folder. Valid only between SetUpTestSuite and
    // TearDownTestSuite.
    static std::string Path(const std::string& name) { return *dir_ / name; }

    // Inspects path and hands back the record; fails the test when there is none.
    static std::shared_ptr<CertInfo> Load(const std::string& path) {
        // EXPECT is used instead of ASSERT because gtest's ASSERT macros can only be used in
        // functions that return void. Callers check the returned pointer with ASSERT_TRUE.
        std::string failure;
        bool ok = InspectCertificate(path.c_str(), failure);
        EXPECT_TRUE(ok) << failure;
        EXPECT_TRUE(failure.empty()) << failure;
        // The record is read from the shared slot rather than from the call's result, so after a
        // failed load this returns whatever the failure left there.
        return app.inspectedCert;
    }

    static TempDir* dir_;
};
// The static member definition; it is null outside the suite's lifetime.
TempDir* InspectCertificateTest::dir_ = nullptr;

// "key=value" lines of `openssl x509 -noout ...`.
std::map<std::string, std::string> OpensslFields(const std::string& cert, const std::string& args) {
    // Each line is split at its first '=', so values that contain '=' stay whole. For example,
    // "subject=CN=ecdsa" gives key "subject" and value "CN=ecdsa". Lines without '=' are dropped,
    // and a repeated key keeps its last value.
    std::istringstream in(RunOpenssl("x509 -noout -in " + ShellQuote(cert) + " " + args));
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// Extension names in order from the "X509v3 extensions:" block of `openssl x509 -text`.
std::vector<std::string> OpensslExtensionNames(const std::string& cert) {
    // Only lines after the "X509v3 extensions:" header are considered. Collection stops at the
    // outer signature block.
    std::istringstream in(RunOpenssl("x509 -noout -text -in " + ShellQuote(cert)));
    std::vector<std::string> names;
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.find("X509v3 extensions:") != std::string::npos) {
            inBlock = true;
            continue;
        }
        if (!inBlock) continue;
        // The outer "Signature Algorithm:" line is indented four spaces and marks the end of the
        // extension list.
        if (line.rfind("    Signature Algorithm:", 0) == 0) break;
        // Names sit at 12 spaces, values deeper.
        if (line.size() > 12 && line.compare(0, 12, std::string(12, ' ')) == 0 && line[12] != ' ') {
            std::string name = line.substr(12);
            // The name is cut at its last colon, so "X509v3 Key Usage: critical" gives "X509v3 Key
            // Usage". With no colon at all, npos makes substr keep the whole line.
            std::size_t colon = name.rfind(':');
            if (name.size() > 10 && name.compare(name.size() - 10, 10, ": critical") == 0) colon = name.size() - 10;
            names.push_back(name.substr(0, colon));
        }
    }
    return names;
}

// ---------------------------------------------------------------------------------------------------------
// Fields against openssl x509
// ---------------------------------------------------------------------------------------------------------

TEST_F(InspectCertificateTest, FieldsMatchOpenssl) {
    // Each file runs under its own SCOPED_TRACE so that a failed expectation names the
    // certificate.
    const char* files[] = {"rsa256.pem", "rsa1.pem", "ec384.pem", "ed.pem", "utf8.pem", "v1.pem", "pss256.pem"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::string path = Path(name);
        auto info = Load(path);
        ASSERT_TRUE(info);
        // With RFC2253 name output, the subject and issuer come out in the comma-separated form
        // that the record is compared against.
        auto f = OpensslFields(path,
                               "-subject -issuer -nameopt RFC2253 -startdate -enddate -fingerprint -sha256 "
                               "-serial");
        EXPECT_EQ(info->subject, f["subject"]);
        EXPECT_EQ(info->issuer, f["issuer"]);
        EXPECT_EQ(info->notBefore, f["notBefore"]);
        EXPECT_EQ(info->notAfter, f["notAfter"]);
        EXPECT_EQ(info->fingerprint, f["sha256 Fingerprint"]);
        // The length is 95: 32 bytes written as 64 hex digits plus 31 colons between them.
        EXPECT_EQ(info->fingerprint.size(), 95u);
        EXPECT_EQ(info->serial, f["serial"]);
        // ToDer writes the DER form to the second path and returns its bytes, and the record's der
        // must equal those bytes exactly.
        EXPECT_EQ(info->der, certfix::ToDer(path, path + ".der"));
        std::vector<std::string> names;
        for (const auto& ext : info->extensions) names.push_back(ext.first);
        // The extension names are compared as ordered lists, so the record must keep the
        // certificate's extension order.
        EXPECT_EQ(names, OpensslExtensionNames(path));
        EXPECT_TRUE(info->error.empty());
        // A successful load also sets the shared status line and success level.
        EXPECT_EQ(app.statusText, "Loaded certificate: " + path);
        EXPECT_EQ(app.statusLevel, kStatusSuccess);
    }
}

TEST_F(InspectCertificateTest, KeyVersionAndValidity) {
    const struct {
        const char* file;
        const char* pubAlgo;
        int bits;
        int version;
    } cases[] = {
        {"rsa256.pem", "rsaEncryption", 2048, 3},
        {"ec384.pem", "id-ecPublicKey", 384, 3},
        {"ed.pem", "ED25519", 256, 3},
        {"v1.pem", "ED25519", 256, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto info = Load(Path(c.file));
        ASSERT_TRUE(info);
        // Expected bit counts: 2048 for the RSA key, 384 for P-384 and 256 for Ed25519. The
        // version is the displayed number, 3 or 1.
        EXPECT_EQ(info->pub_algo, c.pubAlgo);
        EXPECT_EQ(info->pub_bits, c.bits);
        EXPECT_EQ(info->version, c.version);
        // The validity string puts two spaces on each side of "to". Each end is the openssl time
        // text passed through FormatOpenSslTimeLocal.
        EXPECT_EQ(info->validity,
                  FormatOpenSslTimeLocal(info->notBefore) + "  to  " + FormatOpenSslTimeLocal(info->notAfter));
    }
    // Loaded again on its own to check that the bare config left the extension list empty.
    auto v1 = Load(Path("v1.pem"));
    ASSERT_TRUE(v1);
    EXPECT_TRUE(v1->extensions.empty());
}

TEST_F(InspectCertificateTest, SubjectEntriesKeepOrderRepeatsAndUtf8) {
    auto info = Load(Path("utf8.pem"));
    ASSERT_TRUE(info);
    TextPairs expected = {
        {"commonName",
         "Caf\xC3\xA9 \xC3\x9Cnic\xC3\xB8"
         "de"},
        {"organizationalUnitName", "First Unit"},
        {"organizationalUnitName", "Second Unit"},
        {"organizationName", "Z\xC3\xBCrich AG"},
    };
    // The issuer is expected to be identical, order and both OU entries included, because the
    // certificate is self-signed.
    EXPECT_EQ(info->subjectRDN, expected);
    EXPECT_EQ(info->issuerRDN, expected);
    // The one-line form keeps OpenSSL's escapes for the bytes above 127.
    EXPECT_NE(info->subject.find("CN=Caf\\C3\\A9"), std::string::npos) << info->subject;
}

TEST_F(InspectCertificateTest, ExtensionValuesAndUnknownExtension) {
    std::string path = Path("unknown-ext.pem");
    // OpenSSL has no name or printer for 1.2.3.4.5, so the record uses the dotted number as the
    // name and "(unprintable)" as the value.
    certfix::MakeSelfSigned(path, Path("ed.key"), "/CN=ext",
                            "-addext " + ShellQuote("1.2.3.4.5=ASN1:UTF8String:hello") + " -addext " +
                                ShellQuote("subjectAltName=DNS:x.example"));
    auto info = Load(path);
    ASSERT_TRUE(info);
    // Copied into a map so values can be looked up by name; extension order is checked in
    // FieldsMatchOpenssl.
    std::map<std::string, std::string> ext(info->extensions.begin(), info->extensions.end());
    EXPECT_EQ(ext["1.2.3.4.5"], "(unprintable)");
    EXPECT_EQ(ext["X509v3 Subject Alternative Name"], "DNS:x.example");
    auto san = Load(Path("rsa256.pem"));
    ASSERT_TRUE(san);
    std::map<std::string, std::string> sanExt(san->extensions.begin(), san->extensions.end());
    // Entries are separated by ", " and the IP entry is printed as "IP Address:".
    EXPECT_EQ(sanExt["X509v3 Subject Alternative Name"], "DNS:a.example, DNS:b.example, IP Address:192.0.2.1");
    // The printers' complaints about the unknown extension are not left in the queue.
    Load(path);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(InspectCertificateTest, SerialZeroNegativeAndDecimal) {
    // The "ours" column is the record's serial and "openssl" is what openssl x509 -serial prints.
    // They differ only for zero, "0" against "00". The value -5 becomes "-05" and then "-5" in
    // decimal.
    const struct {
        const char* setSerial;
        const char* ours;
        const char* openssl;
        const char* decimal;
    } cases[] = {
        {"0", "0", "00", "0"},
        {"-5", "-05", "-05", "-5"},
        {"0x0123456789ABCDEF0123456789ABCDEF01234567", "0123456789ABCDEF0123456789ABCDEF01234567",
         "0123456789ABCDEF0123456789ABCDEF01234567", "6495562832581790663061892574634853316331521383"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setSerial);
        // The file name includes the raw -set_serial text, so each case gets its own file.
        std::string path = Path(std::string("serial") + c.setSerial + ".pem");
        certfix::MakeSelfSigned(path, Path("ed.key"), "/CN=serial", std::string("-set_serial ") + c.setSerial);
        auto info = Load(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->serial, c.ours);
        EXPECT_EQ(OpensslFields(path, "-serial")["serial"], c.openssl);
        EXPECT_EQ(SerialHexToDecimal(info->serial), c.decimal);
    }
}

TEST_F(InspectCertificateTest, FirstPemBlockWinsAndDerLoads) {
    // Text before the block and a second certificate after it.
    std::string chain = Path("chain.pem");
    // Loose text comes first and a second certificate follows the first. The subject expected is
    // the EC one, so the first certificate block after the loose text is the one loaded.
    WriteTestFile(chain, "Bag Attributes\n    friendlyName: x\nsubject=whatever\n" + ReadTestFile(Path("ec384.pem")) +
                             ReadTestFile(Path("ed.pem")));
    auto first = Load(chain);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->subject, "CN=ecdsa");

    std::string der = Path("ed.der");
    auto bytes = certfix::ToDer(Path("ed.pem"), der);
    ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);  // a stale error from before the load
    auto info = Load(der);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->subject, "CN=edwards");
    EXPECT_EQ(info->der, bytes);
    // The failed PEM probe and the stale error are both gone.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Signature algorithm: fields, description, colour, warnings
// ---------------------------------------------------------------------------------------------------------

TEST_F(InspectCertificateTest, SignatureTable) {
    // Rows for real certificates. Ed25519 reports its digest as "UNDEF". The SHA-1 rows are Red
    // and carry the SHA-1 warning. PKCS#1 v1.5 with SHA-256 is Orange, while PSS with SHA-256 and
    // ECDSA are Green.
    const struct {
        const char* file;
        SignatureAlgInfo sig;
        const char* description;
        const char* color;
        std::vector<std::string> warnings;
    } cases[] = {
        {"rsa256.pem",
         {"RSA-SHA256", "SHA256", "rsaEncryption", "", -1, false},
         "RSA PKCS#1 v1.5 with SHA-256",
         "Orange",
         {}},
        {"rsa1.pem",
         {"RSA-SHA1", "SHA1", "rsaEncryption", "", -1, false},
         "rsaEncryption with SHA1",
         "Red",
         {kSha1Warning}},
        {"ec384.pem",
         {"ecdsa-with-SHA384", "SHA384", "id-ecPublicKey", "", -1, false},
         "ECDSA with SHA384",
         "Green",
         {}},
        {"ed.pem", {"ED25519", "UNDEF", "ED25519", "", -1, false}, "ED25519", "Green", {}},
        {"pss256.pem",
         {"RSASSA-PSS", "SHA256", "RSASSA-PSS", "SHA256", 32, true},
         "RSA-PSS (SHA256, MGF1-SHA256, salt=32)",
         "Green",
         {}},
        {"pss-empty.pem",
         {"RSASSA-PSS", "SHA1", "RSASSA-PSS", "", -1, true},
         "RSA-PSS (SHA1, MGF1-default, salt=default)",
         "Red",
         {kSha1Warning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto info = Load(Path(c.file));
        ASSERT_TRUE(info);
        const SignatureAlgInfo& s = info->signature;
        EXPECT_EQ(s.algorithm, c.sig.algorithm);
        EXPECT_EQ(s.digest, c.sig.digest);
        EXPECT_EQ(s.signerKey, c.sig.signerKey);
        EXPECT_EQ(s.mgf1Digest, c.sig.mgf1Digest);
        EXPECT_EQ(s.saltLength, c.sig.saltLength);
        EXPECT_EQ(s.isPss, c.sig.isPss);
        // For every unpatched certificate, the inner TBS signature name equals the outer one.
        EXPECT_EQ(info->tbsSigAlg, c.sig.algorithm);
        EXPECT_EQ(DescribeSignatureAlgorithm(s), c.description);
        EXPECT_STREQ(SignatureColorName(s), c.color);
        EXPECT_EQ(info->warnings, c.warnings);
    }
}

// The rules on records no real certificate gives, in the order they apply.
TEST(DescribeSignatureAlgorithm, RuleOrder) {
    // Precedence shown by the rows. ED448 as signer key or algorithm wins over any digest. PSS, by
    // name or by isPss, gives the parenthesised form, with "default" filling empty parts. RSA-SHA
    // names give the PKCS#1 v1.5 text even without a digest, and ecdsa-with- names give "ECDSA
    // with". After those come signer key with digest, then key alone, then digest alone, and
    // finally "(unknown)".
    const struct {
        SignatureAlgInfo sig;
        const char* expected;
    } cases[] = {
        {{"", "", "ED448", "", -1, false}, "ED448"},
        {{"ED448", "SHA512", "", "", -1, false}, "ED448"},
        {{"RSASSA-PSS", "", "", "", -1, false}, "RSA-PSS (default, MGF1-default, salt=default)"},
        {{"UNDEF", "SHA384", "RSASSA-PSS", "SHA1", 48, true}, "RSA-PSS (SHA384, MGF1-SHA1, salt=48)"},
        {{"RSA-SHA384", "SHA384", "rsaEncryption", "", -1, false}, "RSA PKCS#1 v1.5 with SHA-384"},
        {{"RSA-SHA512", "", "", "", -1, false}, "RSA PKCS#1 v1.5 with SHA-512"},
        {{"", "SHA256", "rsaEncryption", "", -1, false}, "rsaEncryption with SHA256"},
        {{"", "", "dsaEncryption", "", -1, false}, "dsaEncryption"},
        {{"", "SHA256", "", "", -1, false}, "SHA256"},
        {{"", "", "", "", -1, false}, "(unknown)"},
        {{"ecdsa-with-SHA3-256", "", "", "", -1, false}, "ECDSA with SHA3-256"},
        {{"UNDEF", "", "", "", -1, false}, "UNDEF"},
        {{"dsa_with_SHA256", "SHA256", "dsaEncryption", "", -1, false}, "dsaEncryption with SHA256"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeSignatureAlgorithm(c.sig), c.expected) << c.sig.algorithm;
}

TEST(SignatureColorName, RuleOrder) {
    // SHA-1 gives Red even with ECDSA. ED448 gives Green without a digest. PSS with no decoded
    // digest gives Orange, and so does a record with every field empty.
    EXPECT_STREQ(SignatureColorName({"ecdsa-with-SHA1", "SHA1", "id-ecPublicKey", "", -1, false}), "Red");
    EXPECT_STREQ(SignatureColorName({"UNDEF", "", "ED448", "", -1, false}), "Green");
    EXPECT_STREQ(SignatureColorName({"RSASSA-PSS", "", "", "", -1, false}), "Orange");  // parameters not decoded
    EXPECT_STREQ(SignatureColorName({"", "", "", "", -1, false}), "Orange");
}

// ---------------------------------------------------------------------------------------------------------
// Faults: trusted certificates, unknown signature identifiers
// ---------------------------------------------------------------------------------------------------------

TEST_F(InspectCertificateTest, TrustedCertificateLoadsAsThePlainOne) {
    std::string trusted = Path("trusted.pem");
    // -trustout writes the trusted-certificate PEM form with its own header, as the next assertion
    // checks. Loading it must still give the plain certificate's bytes, fingerprint and subject.
    RunOpenssl("x509 -in " + ShellQuote(Path("rsa256.pem")) + " -trustout -addtrust serverAuth -out " +
               ShellQuote(trusted));
    ASSERT_EQ(ReadTestFile(trusted).rfind("-----BEGIN TRUSTED CERTIFICATE-----", 0), 0u);
    // The classifier must also accept the trusted header as a certificate file.
    EXPECT_EQ(ClassifyFile(trusted.c_str()), kFileCertificate);
    auto plain = Load(Path("rsa256.pem"));
    auto aux = Load(trusted);
    ASSERT_TRUE(plain && aux);
    EXPECT_EQ(aux->fingerprint, plain->fingerprint);
    EXPECT_EQ(aux->der, plain->der);
    EXPECT_EQ(aux->subject, plain->subject);
}

// Patches the first and the last "1.3.101.112" (Ed25519) of the DER: the inner TBS signature and the outer
// signatureAlgorithm. The key's own identifier sits between them and stays.
std::string PatchSignatureOids(const std::string& derPath, const std::string& out, unsigned char inner,
                               unsigned char outer) {
    // Records the offset of every match of the five-byte encoded identifier; the file is expected
    // to hold exactly three.
    auto der = certfix::ReadBytes(derPath);
    const unsigned char oid[] = {0x06, 0x03, 0x2B, 0x65, 0x70};
    std::vector<std::size_t> at;
    for (auto it = der.begin(); (it = std::search(it, der.end(), oid, oid + 5)) != der.end(); ++it)
        at.push_back(static_cast<std::size_t>(it - der.begin()));
    EXPECT_EQ(at.size(), 3u);
    if (at.size() != 3) return out;
    // Only the fifth byte of a match changes, so no length in the DER changes.
    der[at.front() + 4] = inner;
    der[at.back() + 4] = outer;
    certfix::WriteBytes(out, der);
    return out;
}

TEST_F(InspectCertificateTest, TbsSignatureMismatchCompareIdentifiers) {
    std::string der = Path("ed-sig.der");
    certfix::ToDer(Path("ed.pem"), der);
    const struct {
        unsigned char inner, outer;
        const char* tbs;
        const char* outerName;
        bool warned;
    } cases[] = {
        {0x70, 0x70, "ED25519", "ED25519", false},
        {0x71, 0x70, "ED448", "ED25519", true},
        // Two different identifiers OpenSSL does not know: both are "UNDEF", still a mismatch.
        {0x78, 0x79, "UNDEF", "UNDEF", true},
        {0x78, 0x78, "UNDEF", "UNDEF", false},
    };
    // Every case overwrites the same patched.der.
    for (const auto& c : cases) {
        // Both patched bytes are packed into one trace number. For example, 0x71 and 0x70 give 113
        // * 256 + 112 = 29040.
        SCOPED_TRACE(c.inner * 256 + c.outer);
        std::string patched = PatchSignatureOids(der, Path("patched.der"), c.inner, c.outer);
        auto info = Load(patched);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->tbsSigAlg, c.tbs);
        EXPECT_EQ(info->signature.algorithm, c.outerName);
        // Only whether the TBS warning is present is checked; other warnings may also be in the
        // list.
        bool warned = std::find(info->warnings.begin(), info->warnings.end(), kTbsWarning) != info->warnings.end();
        EXPECT_EQ(warned, c.warned);
        // Identifiers that OpenSSL does not know must not leave errors in its queue.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Input failures
// ---------------------------------------------------------------------------------------------------------

TEST_F(InspectCertificateTest, FailuresGiveExactTextAndNoRecord) {
    std::string garbage = Path("garbage.crt");
    // Text followed by a few binary bytes, so the file parses neither as PEM nor as DER and gets
    // the parse message.
    WriteTestFile(garbage, "this is not a certificate\n\x30\x03\x02\x01");
    // A directory and a FIFO with a .crt name are both expected to fail with the open message, not
    // the parse message.
    std::string folder = Path("folder.crt");
    ::mkdir(folder.c_str(), 0700);
    std::string fifo = Path("pipe.crt");
    ::mkfifo(fifo.c_str(), 0600);
    std::string unreadable = Path("unreadable.crt");
    WriteTestFile(unreadable, ReadTestFile(Path("ed.pem")));
    ::chmod(unreadable.c_str(), 0);
    // Root ignores the mode-0 permission, so under root that file's row gets an empty prefix and
    // is skipped.
    bool root = ::geteuid() == 0;
    // An encrypted block must fail at once instead of asking on the terminal.
    std::string encrypted = Path("encrypted.crt");
    // The encrypted-PEM headers sit inside a CERTIFICATE block. The expected message is the parse
    // message, not a passphrase prompt.
    WriteTestFile(encrypted,
                  "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n"
                  "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n"
                  "q7x2S5Pn8Tqv3u4lY8w0mQ6pIhxSpb0k3B0oIhE4kN8=\n-----END CERTIFICATE-----\n");

    // The expected failure text is the prefix followed by the path exactly as passed, so the empty
    // path gives just "File not found: ".
    const struct {
        std::string path;
        std::string prefix;
    } cases[] = {
        {Path("missing.crt"), "File not found: "},
        {"", "File not found: "},
        {garbage, "Unrecognized or invalid certificate: "},
        {folder, "Failed to open file: "},
        {fifo, "Failed to open file: "},
        {encrypted, "Unrecognized or invalid certificate: "},
        {unreadable, root ? "" : "Failed to open file: "},
    };
    for (const auto& c : cases) {
        if (c.prefix.empty()) continue;  // root reads anything
        SCOPED_TRACE(c.path);
        app.inspectedCert = std::make_shared<CertInfo>();  // an old record goes even when the load fails
        std::string failure;
        EXPECT_FALSE(InspectCertificate(c.path.c_str(), failure));
        // The same text must appear in the out-parameter and in the status line, at error level.
        EXPECT_EQ(failure, c.prefix + c.path);
        EXPECT_EQ(app.statusText, c.prefix + c.path);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_FALSE(app.inspectedCert);
    }
}

// A file past the 8 MiB cap is not read at all (a 150 MB one took 5-16 s), even with a certificate at its end.
TEST_F(InspectCertificateTest, OversizedFileIsRefusedAtOnce) {
    const TempDir big;
    // The file contains a valid certificate, so the refusal can only come from the size check and
    // not from parsing.
    WriteOversizedFile(big / "big.crt", ReadTestFile(Path("ed.pem")));
    std::string failure;
    EXPECT_FALSE(InspectCertificate((big / "big.crt").c_str(), failure));
    // The size limit message comes after the path, unlike the other failures, which end with the
    // path.
    EXPECT_EQ(failure, "Failed to open file: " + (big / "big.crt") + " is larger than the 8 MiB limit");
    EXPECT_FALSE(app.inspectedCert);
}

// ---------------------------------------------------------------------------------------------------------
// SerialHexToDecimal against Python's int(x, 16)
// ---------------------------------------------------------------------------------------------------------

// Python's decimal text for each hex text, one line each; empty when Python is not there.
std::vector<std::string> PythonHexToDecimal(const std::vector<std::string>& texts) {
    // Each hex text is shell-quoted into a single python3 command that prints one decimal per line
    // in input order. A nonzero exit returns an empty list, which the caller treats as "no
    // Python".
    std::string args;
    for (const auto& t : texts) args += " " + ShellQuote(t);
    std::string out;
    if (RunCommand("python3 -c 'import sys\nfor a in sys.argv[1:]: print(int(a, 16))'" + args, &out) != 0) return {};
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(SerialHexToDecimal, Table) {
    // Worked rows: "01:00" has its colon dropped and becomes 0x0100 = 256. "12zz" stops at the
    // first non-hex character, giving 0x12 = 18. "zz" has no digits and gives empty text, while
    // the empty string, "0x" and " : " all give "0".
    const struct {
        const char* input;
        const char* expected;
        const char* python;  // the same value spelled so Python accepts it; null when Python has no say
    } cases[] = {
        {"0x1F", "31", "0x1F"},
        {"1f", "31", "1f"},
        {"0X1f", "31", "0X1f"},
        {"01:00", "256", "0100"},
        {" 0a:0b\t\r\n", "2571", "0a0b"},
        {"", "0", nullptr},
        {"0x", "0", nullptr},
        {" : ", "0", nullptr},
        {"zz", "", nullptr},
        {"12zz", "18", "12"},
        {"-0A", "-10", "-0A"},
        {"00", "0", "00"},
        {"7F:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33",
         "725423919825955960209819386162099420263384949299", "7F112233445566778899AABBCCDDEEFF00112233"},
    };
    // Rows with a null python field are left out, so Python's output lines up by index with
    // pythonExpected.
    std::vector<std::string> pythonInputs, pythonExpected;
    for (const auto& c : cases) {
        EXPECT_EQ(SerialHexToDecimal(c.input), c.expected) << '"' << c.input << '"';
        if (c.python) {
            pythonInputs.push_back(c.python);
            pythonExpected.push_back(c.expected);
        }
    }
    // The expected values themselves, checked against an independent big-integer parser.
    std::vector<std::string> python = PythonHexToDecimal(pythonInputs);
    // When python3 is missing or fails, the cross-check is skipped and only the table values are
    // checked.
    if (!python.empty()) {
        EXPECT_EQ(python, pythonExpected);
    }
}

}  // namespace
