#include "generation/name_constraints.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <string>

#include "generation/oracle.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

class NameConstraintsTest : public GenerationSettingsTest {
protected:
    void SetUp() override {
        GenerationSettingsTest::SetUp();
        WriteTestFile(dir / "min.cnf", "[req]\ndistinguished_name = dn\n[dn]\n[dir_sect]\nO = Good Org\n");
    }

    // A CA by "openssl req -x509"; constraints "" gives none.
    std::string MakeCa(const std::string& constraints) {
        std::string cmd = "req -x509 -config " + ShellQuote(dir / "min.cnf") +
                          " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                          ShellQuote(dir / "cakey.pem") +
                          " -subj '/CN=NC CA' -days 30 -addext basicConstraints=critical,CA:TRUE"
                          " -addext keyUsage=critical,keyCertSign,cRLSign -out " +
                          ShellQuote(dir / "ca.pem");
        if (!constraints.empty()) cmd += " -addext " + ShellQuote("nameConstraints=critical," + constraints);
        std::string out;
        EXPECT_EQ(Openssl(cmd, &out), 0) << out;
        return dir / "ca.pem";
    }

    // A leaf signed by the CA through "openssl x509 -req"; san "" gives no SAN extension.
    std::string MakeLeaf(const std::string& subject, const std::string& san) {
        std::string out;
        EXPECT_EQ(Openssl("req -new -config " + ShellQuote(dir / "min.cnf") +
                              " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                              ShellQuote(dir / "leafkey.pem") + " -subj " + ShellQuote(subject) + " -out " +
                              ShellQuote(dir / "leaf.csr"),
                          &out),
                  0)
            << out;
        WriteTestFile(dir / "ext.cnf", san.empty() ? "" : "subjectAltName=" + san + "\n");
        EXPECT_EQ(Openssl("x509 -req -in " + ShellQuote(dir / "leaf.csr") + " -CA " + ShellQuote(dir / "ca.pem") +
                              " -CAkey " + ShellQuote(dir / "cakey.pem") + " -set_serial 7 -days 30 -extfile " +
                              ShellQuote(dir / "ext.cnf") + " -out " + ShellQuote(dir / "leaf.pem"),
                          &out),
                  0)
            << out;
        return dir / "leaf.pem";
    }

    TempDir dir;
};

X509Ptr LoadCert(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return nullptr;
    return X509Ptr(PEM_read_X509(file.get(), nullptr, NoPromptPemPassword, nullptr));
}

// What the CA flows hand over: the leaf's names and extensions, not yet signed.
X509Ptr UnsignedCopy(X509* leaf) {
    X509Ptr copy(X509_new());
    X509_set_version(copy.get(), X509_VERSION_3);
    X509_set_subject_name(copy.get(), X509_get_subject_name(leaf));
    X509_set_issuer_name(copy.get(), X509_get_issuer_name(leaf));
    X509_set_pubkey(copy.get(), X509_get0_pubkey(leaf));
    for (int i = 0; i < X509_get_ext_count(leaf); ++i) X509_add_ext(copy.get(), X509_get_ext(leaf, i), -1);
    return copy;
}

// The verification code openssl reports for the leaf, 0 when it verifies.
int OpensslVerifyCode(const std::string& ca, const std::string& leaf) {
    const std::string out = OpensslOut("verify -CAfile " + ShellQuote(ca) + " " + ShellQuote(leaf));
    const std::size_t at = out.find("error ");
    if (at == std::string::npos) return 0;
    return std::atoi(out.c_str() + at + 6);
}

const std::string kIpv6Base = "IP:0x20010DB8000000000000000000000000FFFFFFFF000000000000000000000000";

TEST_F(NameConstraintsTest, RefusesExactlyWhatOpensslVerifyRefuses) {
    struct Case {
        const char* name;
        std::string constraints;
        std::string subject;
        std::string san;
        int opensslCode;
        std::string message;  // "" when the check passes
    };
    const Case cases[] = {
        {"no constraints", "", "/CN=leaf", "DNS:any.example", 0, ""},
        {"inside the permitted subtree", "permitted;DNS:good.com", "/CN=leaf", "DNS:www.good.com", 0, ""},
        {"one bad SAN", "permitted;DNS:good.com", "/CN=leaf", "DNS:evil.com", 47,
         "REFUSED by the CA's Name Constraints (permitted-subtree violation): offending name(s): DNS:evil.com. CA "
         "permits: DNS:good.com; excludes: (none)."},
        {"second of two SANs", "permitted;DNS:good.com", "/CN=leaf", "DNS:www.good.com,DNS:evil.com", 47,
         "REFUSED by the CA's Name Constraints (permitted-subtree violation): offending name(s): DNS:evil.com. CA "
         "permits: DNS:good.com; excludes: (none)."},
        {"excluded subtree", "permitted;DNS:good.com,excluded;DNS:bad.good.com", "/CN=leaf",
         "DNS:www.good.com,DNS:x.bad.good.com", 48,
         "REFUSED by the CA's Name Constraints (excluded-subtree violation): offending name(s): DNS:x.bad.good.com. "
         "CA permits: DNS:good.com; excludes: DNS:bad.good.com."},
        {"subject outside a dirName", "permitted;dirName:dir_sect", "/O=Evil Org/CN=leaf", "DNS:any.example", 47,
         "REFUSED by the CA's Name Constraints (permitted-subtree violation): offending name(s): subject DN. CA "
         "permits: dirName:/O=Good Org; excludes: (none)."},
        {"host name only in the CN", "permitted;DNS:good.com", "/CN=evil.com", "", 47,
         "REFUSED by the CA's Name Constraints (permitted-subtree violation): offending name(s): subject CN. CA "
         "permits: DNS:good.com; excludes: (none)."},
        {"CN host name beside a DNS SAN", "permitted;DNS:good.com", "/CN=evil.com", "DNS:www.good.com", 0, ""},
        {"IPv4 with mask", "permitted;IP:192.0.2.0/255.255.255.0", "/CN=leaf", "IP:192.0.2.7,IP:198.51.100.1", 47,
         "REFUSED by the CA's Name Constraints (permitted-subtree violation): offending name(s): IP:198.51.100.1. CA "
         "permits: IP:192.0.2.0/255.255.255.0; excludes: (none)."},
        {"IPv6", "permitted;IP:2001:db8::/ffff:ffff::", "/CN=leaf", "IP:2001:db9::1", 47,
         "REFUSED by the CA's Name Constraints (permitted-subtree violation): offending name(s): "
         "IP:0x20010DB9000000000000000000000001. CA permits: " +
             kIpv6Base + "; excludes: (none)."},
        {"unsupported type", "permitted;RID:1.2.3.4", "/CN=leaf", "RID:1.2.3.4", 51,
         "REFUSED by the CA's Name Constraints (unsupported constraint type). CA permits: <type 8>; excludes: (none)."},
        // openssl verify cannot read the leaf at all, so it finds no issuer for it.
        {"subjectAltName that does not decode", "permitted;DNS:.other.org", "/CN=a.other.org", "DER:3003020101", 20,
         "REFUSED by the CA's Name Constraints (subjectAltName does not decode). CA permits: DNS:.other.org; "
         "excludes: (none)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caPath = MakeCa(c.constraints);
        const std::string leafPath = MakeLeaf(c.subject, c.san);
        EXPECT_EQ(OpensslVerifyCode(caPath, leafPath), c.opensslCode);
        X509Ptr ca = LoadCert(caPath);
        X509Ptr leaf = LoadCert(leafPath);
        ASSERT_TRUE(ca && leaf);
        X509Ptr unsignedLeaf = UnsignedCopy(leaf.get());
        ERR_clear_error();
        std::string err = "untouched";
        const bool passed = CheckNameConstraints(unsignedLeaf.get(), ca.get(), err);
        EXPECT_EQ(passed, c.message.empty());
        EXPECT_EQ(err, c.message.empty() ? "untouched" : c.message);
        EXPECT_EQ(ERR_peek_error(), 0u) << DrainOpenSslErrors();
    }
}

// Two subjectAltName extensions: the library reads neither, so the names in them must not pass unchecked.
TEST_F(NameConstraintsTest, RepeatedSubjectAltNameIsRefused) {
    X509Ptr ca = LoadCert(MakeCa("permitted;DNS:.other.org"));
    X509Ptr leaf = LoadCert(MakeLeaf("/CN=leaf", "DNS:evil.com"));
    ASSERT_TRUE(ca && leaf);
    X509Ptr unsignedLeaf = UnsignedCopy(leaf.get());
    X509_EXTENSION* san = X509_get_ext(leaf.get(), X509_get_ext_by_NID(leaf.get(), NID_subject_alt_name, -1));
    ASSERT_EQ(X509_add_ext(unsignedLeaf.get(), san, -1), 1);
    std::string err;
    EXPECT_FALSE(CheckNameConstraints(unsignedLeaf.get(), ca.get(), err));
    EXPECT_EQ(err,
              "REFUSED by the CA's Name Constraints (subjectAltName appears more than once). CA permits: "
              "DNS:.other.org; excludes: (none).");
    EXPECT_EQ(ERR_peek_error(), 0u) << DrainOpenSslErrors();
}

// Owns a GENERAL_NAME built by hand.
struct NameCase {
    const char* label;
    GENERAL_NAME* name;
    std::string text;
};

GENERAL_NAME* StringName(int type, const std::string& bytes) {
    GENERAL_NAME* name = GENERAL_NAME_new();
    ASN1_IA5STRING* value = ASN1_IA5STRING_new();
    ASN1_STRING_set(value, bytes.data(), static_cast<int>(bytes.size()));
    GENERAL_NAME_set0_value(name, type, value);
    return name;
}

GENERAL_NAME* IpName(const std::string& bytes, bool withData = true) {
    GENERAL_NAME* name = GENERAL_NAME_new();
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    if (withData) ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    GENERAL_NAME_set0_value(name, GEN_IPADD, value);
    return name;
}

GENERAL_NAME* DirName(X509_NAME* dn) {
    GENERAL_NAME* name = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(name, GEN_DIRNAME, dn);
    return name;
}

GENERAL_NAME* TypeOnly(int type) {
    GENERAL_NAME* name = GENERAL_NAME_new();
    name->type = type;
    return name;
}

TEST(FormatGeneralNameTest, EachTypeAndLength) {
    X509_NAME* dn = X509_NAME_new();
    X509_NAME_add_entry_by_txt(dn, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Good Org"), -1, -1, 0);
    // Twelve 50-character OUs: a one-line form far past the 511 characters the buffer holds.
    X509_NAME* longDn = X509_NAME_new();
    const std::string unit(50, 'u');
    for (int i = 0; i < 12; ++i)
        X509_NAME_add_entry_by_txt(longDn, "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(unit.c_str()),
                                   -1, -1, 0);
    NameCase cases[] = {
        {"email", StringName(GEN_EMAIL, "a@example.com"), "email:a@example.com"},
        {"dns", StringName(GEN_DNS, "www.example.com"), "DNS:www.example.com"},
        {"dns with NUL", StringName(GEN_DNS, std::string("a\0b", 3)), "DNS:a?b"},
        {"uri", StringName(GEN_URI, "https://example.com/"), "URI:https://example.com/"},
        {"dirName", DirName(dn), "dirName:/O=Good Org"},
        {"dirName without name", TypeOnly(GEN_DIRNAME), "dirName:?"},
        {"ip 4", IpName(std::string("\xC0\x00\x02\x0A", 4)), "IP:192.0.2.10"},
        {"ip 8", IpName(std::string("\xC0\x00\x02\x00\xFF\xFF\xFF\x00", 8)), "IP:192.0.2.0/255.255.255.0"},
        {"ip 5", IpName(std::string("\x01\xAB\x00\xff\x10", 5)), "IP:0x01AB00FF10"},
        {"ip 16", IpName(std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01"),
         "IP:0x20010DB8000000000000000000000001"},
        {"ip no data", IpName("", false), "IP:0x"},
        {"otherName", TypeOnly(GEN_OTHERNAME), "<type 0>"},
        {"x400Address", TypeOnly(GEN_X400), "<type 3>"},
        {"ediPartyName", TypeOnly(GEN_EDIPARTY), "<type 5>"},
        {"registeredID", TypeOnly(GEN_RID), "<type 8>"},
    };
    for (NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FormatGeneralName(c.name), c.text);
        GENERAL_NAME_free(c.name);
    }
    EXPECT_EQ(FormatGeneralName(nullptr), "(null)");

    GENERAL_NAME* longName = DirName(longDn);
    const std::string text = FormatGeneralName(longName);
    char full[2048];
    ASSERT_NE(X509_NAME_oneline(longDn, full, sizeof full), nullptr);
    ASSERT_GT(std::string(full).size(), 511u);
    ASSERT_EQ(text.rfind("dirName:/OU=", 0), 0u) << text;
    EXPECT_LE(text.size(), std::string("dirName:").size() + 511);
    EXPECT_EQ(std::string(full).rfind(text.substr(8), 0), 0u) << text;
    GENERAL_NAME_free(longName);
}

TEST(FormatGeneralNamesTest, ListsSubtreeBases) {
    EXPECT_EQ(FormatGeneralNames(nullptr), "(none)");
    STACK_OF(GENERAL_SUBTREE)* subtrees = sk_GENERAL_SUBTREE_new_null();
    EXPECT_EQ(FormatGeneralNames(subtrees), "(none)");
    GENERAL_SUBTREE* first = GENERAL_SUBTREE_new();
    GENERAL_NAME_free(first->base);
    first->base = StringName(GEN_DNS, "good.com");
    sk_GENERAL_SUBTREE_push(subtrees, first);
    sk_GENERAL_SUBTREE_push(subtrees, nullptr);
    GENERAL_SUBTREE* third = GENERAL_SUBTREE_new();
    GENERAL_NAME_free(third->base);
    third->base = IpName(std::string("\x0A\x00\x00\x00\xFF\x00\x00\x00", 8));
    sk_GENERAL_SUBTREE_push(subtrees, third);
    EXPECT_EQ(FormatGeneralNames(subtrees), "DNS:good.com, ?, IP:10.0.0.0/255.0.0.0");
    sk_GENERAL_SUBTREE_pop_free(subtrees, GENERAL_SUBTREE_free);
}

}  // namespace
