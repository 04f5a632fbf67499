// Request inspection against the openssl tool: the requests are made by `openssl req` here, and what openssl
// says about them (signature check, DER and key digests, modulus) is what the record must say.
#include "inspect/csr_inspect.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/cert_fixtures.h"
#include "support/temp_dir.h"

using certfix::RunOpenssl;

namespace {

const char kNoExtensions[] = "CSR does not request any X.509 extensions.";
const char kRsaSmall[] = "RSA key size is less than 2048 bits (not secure).";
const char kUnknownAttrs[] = "CSR contains unknown or unsupported attributes.";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<std::string> MissingSubjectWarnings(const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    for (const std::string& l : labels) out.push_back("Subject is missing the '" + l + "' field.");
    return out;
}

// SHA-256 of a file as openssl computes it, in the record's "AB:CD:..." form.
std::string OpensslSha256(const std::string& path) {
    const std::string out = RunOpenssl("dgst -sha256 -r " + ShellQuote(path));
    std::string colon;
    for (std::size_t i = 0; i + 1 < out.size() && std::isxdigit(static_cast<unsigned char>(out[i])); i += 2) {
        if (!colon.empty()) colon += ':';
        colon += static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
        colon += static_cast<char>(std::toupper(static_cast<unsigned char>(out[i + 1])));
    }
    return colon;
}

class InspectCsrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const TempDir& d = *dir_;
        auto q = [&](const char* name) { return ShellQuote(d / name); };
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + q("rsa.key"));
        RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q("rsa1024.key"));
        RunOpenssl("genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out " + q("pss.key"));
        RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + q("ec.key"));
        RunOpenssl("genpkey -algorithm ED25519 -out " + q("ed.key"));
        // Attributes come from the configuration only when the subject does too (no -subj).
        WriteTestFile(d / "attrs.cnf",
                      "oid_section = oids\n[oids]\nprivAttr = 1.3.6.1.4.1.55555.1\n"
                      "[req]\nprompt = no\ndistinguished_name = dn\nattributes = attrs\n[dn]\nCN = attributes\n"
                      "[attrs]\nchallengePassword = secret1\nunstructuredName = Example Unit\n"
                      "privAttr = private value\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        app.inspectedCsr.reset();
        app.statusText.clear();
        app.statusLevel = kStatusInfo;
        ERR_clear_error();
    }
    static std::string Path(const std::string& name) { return *dir_ / name; }
    static std::string MakeRequest(const std::string& name, const std::string& key, const std::string& args) {
        RunOpenssl("req -new -key " + ShellQuote(Path(key)) + " " + args + " -out " + ShellQuote(Path(name)));
        return Path(name);
    }

    static TempDir* dir_;
};
TempDir* InspectCsrTest::dir_ = nullptr;

// Every loaded request against the tool: signature verdict, DER and SubjectPublicKeyInfo digests.
void ExpectMatchesOpenssl(const std::string& path, const CsrInfo& info, bool der) {
    const std::string inform = der ? " -inform DER" : "";
    const std::string verify = RunOpenssl("req -noout -verify" + inform + " -in " + ShellQuote(path));
    EXPECT_EQ(info.signatureValid, Contains(verify, "Certificate request self-signature verify OK")) << verify;
    if (!info.signatureValid) {
        EXPECT_TRUE(Contains(verify, "verify failure")) << verify;
    }
    TempDir tmp;
    RunOpenssl("req" + inform + " -in " + ShellQuote(path) + " -outform DER -out " + ShellQuote(tmp / "req.der"));
    EXPECT_EQ(info.fingerprint, OpensslSha256(tmp / "req.der"));
    RunCommand("openssl req" + inform + " -in " + ShellQuote(path) + " -noout -pubkey | openssl pkey -pubin " +
               "-outform DER -out " + ShellQuote(tmp / "spki.der"));
    EXPECT_EQ(info.spkiFingerprint, OpensslSha256(tmp / "spki.der"));
    EXPECT_EQ(info.spkiDer, certfix::ReadBytes(tmp / "spki.der"));
}

TEST_F(InspectCsrTest, RequestTable) {
    const std::string all7 = "/C=DE/ST=Berlin/L=Berlin/O=Example/OU=Unit/CN=full.example/emailAddress=a@example.org";
    struct Case {
        std::string name;
        std::string path;
        std::string pubAlgo;
        int pubBits;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"common name only", MakeRequest("cn.csr", "rsa.key", "-subj /CN=only -sha256"), "RSA", 2048,
         [] {
             auto w = MissingSubjectWarnings({"Organization (O)", "Organizational Unit (OU)", "Country (C)",
                                              "State/Province (ST)", "Locality (L)", "Email Address (emailAddress)"});
             w.push_back(kNoExtensions);
             return w;
         }()},
        {"all seven fields, SAN",
         MakeRequest("full.csr", "rsa.key",
                     "-subj " + ShellQuote(all7) + " -addext " + ShellQuote("subjectAltName=DNS:a.example")),
         "RSA",
         2048,
         {}},
        {"RSA 1024",
         MakeRequest("small.csr", "rsa1024.key", "-subj " + ShellQuote(all7)),
         "RSA",
         1024,
         {kNoExtensions, kRsaSmall}},
        {"RSA-PSS key",
         MakeRequest("psskey.csr", "pss.key", "-subj " + ShellQuote(all7)),
         "RSA-PSS",
         2048,
         {kNoExtensions}},
        {"EC P-256", MakeRequest("ec.csr", "ec.key", "-subj " + ShellQuote(all7)), "EC", 256, {kNoExtensions}},
        {"Ed25519", MakeRequest("ed.csr", "ed.key", "-subj " + ShellQuote(all7)), "ED25519", 256, {kNoExtensions}},
        {"attributes", MakeRequest("attrs.csr", "ec.key", "-config " + ShellQuote(Path("attrs.cnf"))), "EC", 256,
         [] {
             auto w = MissingSubjectWarnings({"Organization (O)", "Organizational Unit (OU)", "Country (C)",
                                              "State/Province (ST)", "Locality (L)", "Email Address (emailAddress)"});
             w.push_back(kNoExtensions);
             w.push_back(kUnknownAttrs);
             return w;
         }()},
        {"RSASSA-PSS signature",
         MakeRequest("psssig.csr", "rsa.key",
                     "-subj " + ShellQuote(all7) +
                         " -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256"),
         "RSA",
         2048,
         {kNoExtensions}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InspectCsr(c.path.c_str())) << app.statusText;
        ASSERT_TRUE(app.inspectedCsr);
        const CsrInfo& info = *app.inspectedCsr;
        EXPECT_EQ(app.statusText, "Loaded CSR: " + c.path);
        EXPECT_EQ(app.statusLevel, kStatusSuccess);
        EXPECT_EQ(info.error, "");
        EXPECT_EQ(info.pubAlgo, c.pubAlgo);
        EXPECT_EQ(info.pubBits, c.pubBits);
        EXPECT_EQ(info.warnings, c.warnings);
        EXPECT_EQ(info.version, 0);
        EXPECT_TRUE(info.signatureValid) << info.signatureError;
        EXPECT_EQ(info.signatureLength, static_cast<int32_t>(info.signature.size()));
        EXPECT_EQ(info.signatureBits, info.signatureLength * 8);
        EXPECT_EQ(info.rawSignature, info.signature);
        EXPECT_TRUE(Contains(info.pem, "Certificate Request:\n"));
        EXPECT_TRUE(Contains(info.pem, "-----BEGIN CERTIFICATE REQUEST-----\n"));
        ExpectMatchesOpenssl(c.path, info, false);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(InspectCsrTest, FieldsOfEachKind) {
    const std::string all7 = "/C=DE/ST=Berlin/L=Berlin/O=Example/OU=Unit/CN=full.example/emailAddress=a@example.org";
    // RSA: modulus and exponent as `req -modulus` gives them; an RSA-PSS key shows neither.
    std::string path = MakeRequest("rsa.csr", "rsa1024.key", "-subj " + ShellQuote(all7));
    ASSERT_TRUE(InspectCsr(path.c_str()));
    EXPECT_EQ("Modulus=" + app.inspectedCsr->rsaModulus + "\n",
              RunOpenssl("req -noout -modulus -in " + ShellQuote(path)));
    EXPECT_EQ(app.inspectedCsr->rsaExponent, "65537");
    EXPECT_EQ(app.inspectedCsr->sigAlgName, "sha256WithRSAEncryption");
    EXPECT_EQ(app.inspectedCsr->sigAlgOid, "1.2.840.113549.1.1.11");
    EXPECT_EQ(app.inspectedCsr->subject,
              "emailAddress=a@example.org,CN=full.example,OU=Unit,O=Example,L=Berlin,"
              "ST=Berlin,C=DE");
    ASSERT_EQ(app.inspectedCsr->subjectRDN.size(), 7u);
    EXPECT_EQ(app.inspectedCsr->subjectRDN[6],
              std::make_pair(std::string("emailAddress"), std::string("a@example.org")));
    path = MakeRequest("psskey2.csr", "pss.key", "-subj /CN=p");
    ASSERT_TRUE(InspectCsr(path.c_str()));
    EXPECT_EQ(app.inspectedCsr->rsaModulus, "");
    EXPECT_EQ(app.inspectedCsr->rsaExponent, "");

    // EC: curve and both coordinates of the uncompressed point.
    path = MakeRequest("ec2.csr", "ec.key", "-subj /CN=e");
    ASSERT_TRUE(InspectCsr(path.c_str()));
    EXPECT_EQ(app.inspectedCsr->curve, "prime256v1");
    EXPECT_EQ(app.inspectedCsr->ecX.size(), 64u);
    EXPECT_EQ(app.inspectedCsr->ecY.size(), 64u);
    const std::vector<unsigned char>& spki = app.inspectedCsr->spkiDer;
    ASSERT_GE(spki.size(), 65u);
    std::string point;
    for (auto it = spki.end() - 64; it != spki.end(); ++it) {
        static const char digits[] = "0123456789ABCDEF";
        point += digits[*it >> 4];
        point += digits[*it & 15];
    }
    EXPECT_EQ(app.inspectedCsr->ecX + app.inspectedCsr->ecY, point);

    // Extensions: printed value, critical flag, the name repeated as the OID text.
    path = MakeRequest("ext.csr", "ec.key",
                       "-subj /CN=x -addext " + ShellQuote("subjectAltName=DNS:a.example,DNS:b.example") + " -addext " +
                           ShellQuote("basicConstraints=critical,CA:FALSE"));
    ASSERT_TRUE(InspectCsr(path.c_str()));
    ASSERT_EQ(app.inspectedCsr->extensions.size(), 2u);
    EXPECT_EQ(app.inspectedCsr->extensions[0].name, "X509v3 Subject Alternative Name");
    EXPECT_EQ(app.inspectedCsr->extensions[0].oid, "X509v3 Subject Alternative Name");
    EXPECT_EQ(app.inspectedCsr->extensions[0].value, "DNS:a.example, DNS:b.example");
    EXPECT_FALSE(app.inspectedCsr->extensions[0].critical);
    EXPECT_EQ(app.inspectedCsr->extensions[1].name, "X509v3 Basic Constraints");
    EXPECT_TRUE(app.inspectedCsr->extensions[1].critical);
    EXPECT_FALSE(Has(app.inspectedCsr->warnings, kNoExtensions));
    // The extension request is an attribute too, listed with an empty value.
    ASSERT_EQ(app.inspectedCsr->attributes.size(), 1u);
    EXPECT_EQ(app.inspectedCsr->attributes[0].name, "Extension Request");
    EXPECT_EQ(app.inspectedCsr->attributes[0].value, "");

    // Attributes: the challenge password apart, a known one by long name, a private OID (known only to the
    // CLI's oid_section) as unknown with its position, type and DER.
    path = MakeRequest("attrs2.csr", "ec.key", "-config " + ShellQuote(Path("attrs.cnf")));
    ASSERT_TRUE(InspectCsr(path.c_str()));
    const CsrInfo& a = *app.inspectedCsr;
    EXPECT_EQ(a.challengePassword, "secret1");
    ASSERT_EQ(a.attributes.size(), 1u);
    EXPECT_EQ(a.attributes[0].name, "unstructuredName");
    EXPECT_EQ(a.attributes[0].oid, "1.2.840.113549.1.9.2");
    EXPECT_EQ(a.attributes[0].value, "Example Unit");
    ASSERT_EQ(a.unknownAttributes.size(), 1u);
    const CsrUnknownAttribute& u = a.unknownAttributes[0];
    EXPECT_EQ(u.oid, "1.3.6.1.4.1.55555.1");
    EXPECT_EQ(u.index, 2);
    EXPECT_EQ(u.value, "private value");
    EXPECT_EQ(u.type, "UTF8String");
    EXPECT_EQ(u.DerHex(), "0C:0D:70:72:69:76:61:74:65:20:76:61:6C:75:65");
    EXPECT_EQ(u.name, "");

    // RSASSA-PSS parameters, in the record's fixed order with a trailing space.
    path = MakeRequest("psssig2.csr", "rsa.key",
                       "-subj /CN=p -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 "
                       "-sigopt rsa_mgf1_md:sha256");
    ASSERT_TRUE(InspectCsr(path.c_str()));
    EXPECT_EQ(app.inspectedCsr->sigAlgName, "rsassaPss");
    EXPECT_EQ(app.inspectedCsr->sigParams, "saltlen=32 mgf=1.2.840.113549.1.1.8 hash=2.16.840.1.101.3.4.2.1 ");
    EXPECT_EQ(app.inspectedCsr->SignatureHex().size(), 256u * 3 - 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// A DER request whose signature was altered: it loads, and the reason is the verification's own, not the
// failed PEM attempt's "no start line" (an error queued before the call is not taken either).
TEST_F(InspectCsrTest, TamperedDerRequest) {
    const std::string pem = MakeRequest("t.csr", "rsa.key", "-subj /CN=tampered");
    const std::string der = Path("t.der");
    RunOpenssl("req -in " + ShellQuote(pem) + " -outform DER -out " + ShellQuote(der));
    std::vector<unsigned char> bytes = certfix::ReadBytes(der);
    bytes.back() ^= 0x01;
    certfix::WriteBytes(der, bytes);

    ERR_put_error(ERR_LIB_PEM, 0, 108, __FILE__, __LINE__);  // left by an earlier operation
    ASSERT_TRUE(InspectCsr(der.c_str()));
    const CsrInfo& info = *app.inspectedCsr;
    EXPECT_FALSE(info.signatureValid);
    EXPECT_TRUE(Contains(info.signatureError, "CSR signature invalid: ")) << info.signatureError;
    EXPECT_FALSE(Contains(info.signatureError, "PEM routines")) << info.signatureError;
    EXPECT_TRUE(Has(info.warnings, "CSR signature verification failed: " + info.signatureError));
    ExpectMatchesOpenssl(der, info, true);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// An extension OpenSSL cannot print is kept, not dropped (and not reported as no extensions at all).
TEST_F(InspectCsrTest, UnprintableExtensionIsKept) {
    const std::string path =
        MakeRequest("unk.csr", "ec.key", "-subj /CN=u -addext " + ShellQuote("1.2.3.4.5=ASN1:UTF8String:hello"));
    ASSERT_TRUE(InspectCsr(path.c_str()));
    ASSERT_EQ(app.inspectedCsr->extensions.size(), 1u);
    EXPECT_EQ(app.inspectedCsr->extensions[0].name, "1.2.3.4.5");
    EXPECT_EQ(app.inspectedCsr->extensions[0].value, "(unprintable)");
    EXPECT_FALSE(Has(app.inspectedCsr->warnings, kNoExtensions));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(InspectCsrTest, Failures) {
    WriteTestFile(Path("garbage.csr"), "this is neither PEM nor DER\n");
    WriteTestFile(Path("empty.csr"), "");
    WriteTestFile(Path("cert-only.csr"),
                  RunOpenssl("req -x509 -new -key " + ShellQuote(Path("ec.key")) + " -subj /CN=c -days 1"));
    ASSERT_EQ(::mkfifo(Path("fifo.csr").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {Path("garbage.csr"), "Unrecognized or invalid CSR: "},
        {Path("empty.csr"), "Unrecognized or invalid CSR: "},
        {Path("cert-only.csr"), "Unrecognized or invalid CSR: "},
        {Path("missing.csr"), "Failed to open CSR: "},
        {Path("fifo.csr"), "Failed to open CSR: "},  // returns at once, nobody writes to it
        {dir_->path(), "Failed to open CSR: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        app.inspectedCsr = std::make_shared<CsrInfo>();
        app.inspectedCsr->subject = "old";
        EXPECT_FALSE(InspectCsr(c.path.c_str()));
        ASSERT_TRUE(app.inspectedCsr);
        EXPECT_EQ(app.inspectedCsr->error, c.error + c.path);
        EXPECT_EQ(app.statusText, c.error + c.path);
        EXPECT_EQ(app.statusLevel, kStatusError);
        EXPECT_EQ(app.inspectedCsr->subject, "");
        EXPECT_TRUE(app.inspectedCsr->warnings.empty());
        EXPECT_TRUE(app.inspectedCsr->der.empty());
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

}  // namespace
