#include "inspect/classify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/cert_fixtures.h"
#include "support/temp_dir.h"

using certfix::RunOpenssl;

namespace {

struct ContentCase {
    const char* content;
    const char* name;
    int kind;
};

// First lines and names -> kind. The content decides only through a begin line that is the first non-blank
// line; everything else goes by the lower-cased last extension.
const ContentCase kContentCases[] = {
    {"\n  \t\r\n\r\n-----BEGIN CERTIFICATE-----\nMIIB\n", "blank-first.pem", 1},
    {"    -----BEGIN CERTIFICATE REQUEST-----\n", "indented.pem", 2},
    {"-----BEGIN NEW CERTIFICATE REQUEST-----\n", "new.pem", 2},
    {"-----BEGIN TRUSTED CERTIFICATE-----\n", "t.pem", 1},
    {"-----BEGIN X509 CERTIFICATE-----\n", "old.pem", 1},
    {"-----BEGIN RSA PUBLIC KEY-----\n", "r.pem", 4},
    {"-----BEGIN PUBLIC KEY-----\n", "p.pem", 4},
    {"-----BEGIN X9.42 DH PARAMETERS-----\n", "x.pem", 9},
    {"-----BEGIN DH PARAMETERS-----\n", "dh.pem", 9},
    {"-----BEGIN DH PRIVATE KEY-----\n", "dh.pem", 8},
    {"-----BEGIN ENCRYPTED PRIVATE KEY-----\n", "e.pem", 13},
    {"-----BEGIN RSA PRIVATE KEY-----\n", "r.pem", 10},
    {"-----BEGIN EC PRIVATE KEY-----\n", "ec.pem", 11},
    {"-----BEGIN DSA PRIVATE KEY-----\n", "d.pem", 12},
    {"-----BEGIN PRIVATE KEY-----\n", "k.pem", 3},
    {"-----BEGIN X509 CRL-----\n", "c.pem", 6},
    {"-----BEGIN PKCS7-----\n", "p7.pem", 7},
    {"-----BEGIN PKCS12-----\n", "p12.pem", 5},
    {"-----BEGIN OPENSSH PRIVATE KEY-----\n", "id.key", 14},
    {"-----BEGIN OPENSSH PRIVATE KEY-----\n", "id.crt", 14},
    {"-----BEGIN CERTIFICATE-----", "no-final-lf.pem", 1},
    {"-----BEGIN CERTIFICATE-----\r\n", "crlf.pem", 1},
    // Labels that hold none of the table's labels fall through to the extension.
    {"-----BEGIN DSA PARAMETERS-----\n", "dsa.pem", 14},
    {"-----BEGIN DSA PARAMETERS-----\n", "dsa.key", 3},
    {"-----BEGIN EC PARAMETERS-----\n-----BEGIN EC PRIVATE KEY-----\n", "ecp.pem", 14},
    {"-----BEGIN PKCS #7 SIGNED DATA-----\n", "s.pem", 14},
    {"-----BEGIN PKCS #7 SIGNED DATA-----\n", "s.p7b", 7},
    {"-----BEGIN CMS-----\n", "cms.pem", 14},
    {"-----BEGIN \n", "alone.pem", 14},
    {"-----BEGIN \n", "alone.csr", 2},
    {"-----BEGIN\n", "short.crt", 1},
    // Anything else as the first non-blank line: the extension decides even when a begin line follows.
    {"Bag Attributes\n    localKeyID: 01\n-----BEGIN CERTIFICATE-----\n", "bag.pem", 14},
    {"Bag Attributes\n-----BEGIN CERTIFICATE-----\n", "bag.crt", 1},
    {"# comment\n-----BEGIN CERTIFICATE-----\n", "comment.pem", 14},
    {"\xEF\xBB\xBF-----BEGIN CERTIFICATE-----\n", "bom.pem", 14},
    {"\v-----BEGIN CERTIFICATE-----\n", "vtab.pem", 14},
    {" \t \n", "blank-only.pem", 14},
    {"", "empty.crt", 1},
    // Not PEM: by extension only.
    {"\x30\x82\x01\x0a", "cert.CRT", 1},
    {"\x30\x82\x01\x0a", "Cert.Cer", 1},
    {"\x30\x82\x01\x0a", "chain.CA-BUNDLE", 1},
    {"\x30\x82\x01\x0a", "x.der", 14},
    {"\x30\x82\x01\x0a", "x.pem", 14},
    {"\x30\x82\x01\x0a", "x.bin", 14},
    {"\x30\x82\x01\x0a", "archive.tar.gz", 14},
    {"\x30\x82\x01\x0a", ".crt", 14},
    {"\x30\x82\x01\x0a", "noextension", 14},
    {"\x30\x82\x01\x0a", "trailing.", 14},
    {"\x30\x82\x01\x0a", ".hidden.crt", 1},
    {"x", "a.csr", 2},
    {"x", "a.REQ", 2},
    {"x", "a.key", 3},
    {"x", "a.p8", 3},
    {"x", "a.pk8", 3},
    {"x", "a.PKCS8", 3},
    {"x", "a.pfx", 5},
    {"x", "a.p12", 5},
    {"x", "a.crl", 6},
    {"x", "a.p7b", 7},
    {"x", "a.p7c", 7},
    {"x", "a.spc", 7},
    {"x", "a.pub", 4},
    {"x", "a.cer", 1},
};

TEST(ClassifyFile, ContentAndNameTable) {
    TempDir dir;
    int index = 0;
    for (const ContentCase& c : kContentCases) {
        // A folder per case, so two cases may share a file name.
        std::string folder = dir / std::to_string(index++);
        ::mkdir(folder.c_str(), 0700);
        std::string path = folder + "/" + c.name;
        WriteTestFile(path, c.content);
        EXPECT_EQ(ClassifyFile(path.c_str()), c.kind) << "name " << c.name << ", content \"" << c.content << "\"";
    }
}

TEST(ClassifyFile, PathsThatCannotBeOpenedGoByExtension) {
    TempDir dir;
    EXPECT_EQ(ClassifyFile(""), 14);
    EXPECT_EQ(ClassifyFile((dir / "missing.crt").c_str()), 1);
    EXPECT_EQ(ClassifyFile((dir / "missing.pem").c_str()), 14);

    // The dot in a folder name is no extension of the file.
    std::string folder = dir / "store.crt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(ClassifyFile(folder.c_str()), 1);
    WriteTestFile(folder + "/plain", "-");
    EXPECT_EQ(ClassifyFile((folder + "/plain").c_str()), 14);

    // A FIFO without a writer must not block the window: it is not opened at all.
    std::string fifo = dir / "x.crt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ClassifyFile(fifo.c_str()), 1);
    std::string fifoPem = dir / "y.pem";
    ASSERT_EQ(::mkfifo(fifoPem.c_str(), 0600), 0);
    EXPECT_EQ(ClassifyFile(fifoPem.c_str()), 14);
}

TEST(ClassifyFile, OverlongFirstLineIsNoBeginLine) {
    TempDir dir;
    std::string line = "-----BEGIN CERTIFICATE-----" + std::string(70 * 1024, 'A');
    WriteTestFile(dir / "long.pem", line + "\n");
    EXPECT_EQ(ClassifyFile((dir / "long.pem").c_str()), 14);
    WriteTestFile(dir / "long.key", line);
    EXPECT_EQ(ClassifyFile((dir / "long.key").c_str()), 3);
    // A first line just under the bound is still read.
    std::string fits = "-----BEGIN CERTIFICATE-----" + std::string(60 * 1024, 'A');
    WriteTestFile(dir / "fits.pem", fits + "\n");
    EXPECT_EQ(ClassifyFile((dir / "fits.pem").c_str()), 1);
}

// The labels openssl really writes, under names whose extension would say something else.
TEST(ClassifyFile, LabelsWrittenByOpenssl) {
    TempDir dir;
    auto q = [&](const char* name) { return ShellQuote(dir / name); };
    RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + q("rsa.pem"));
    RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + q("ec.pem"));
    RunOpenssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes256 -pass pass:secret -out " + q("enc.pem"));
    RunOpenssl("pkey -in " + q("rsa.pem") + " -traditional -out " + q("rsa-trad.pem"));
    RunOpenssl("pkey -in " + q("ec.pem") + " -traditional -out " + q("ec-trad.pem"));
    RunOpenssl("pkey -in " + q("ec.pem") + " -pubout -out " + q("ec-pub.pem"));
    RunOpenssl("req -new -key " + q("ec.pem") + " -subj /CN=req -out " + q("req.pem"));
    RunOpenssl("req -x509 -new -key " + q("ec.pem") + " -subj /CN=cert -days 1 -out " + q("cert.pem"));
    RunOpenssl("x509 -in " + q("cert.pem") + " -trustout -addtrust serverAuth -out " + q("trusted.pem"));
    RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " + q("group.pem"));
    RunOpenssl("dhparam -in " + q("group.pem") + " -out " + q("dh.pem"));
    RunOpenssl("genpkey -genparam -algorithm DHX -pkeyopt group:ffdhe2048 -out " + q("dhx.pem"));
    RunOpenssl("pkcs12 -export -in " + q("cert.pem") + " -inkey " + q("ec.pem") + " -passout pass:x -out " +
               q("bundle.p12"));
    RunOpenssl("pkcs12 -in " + q("bundle.p12") + " -nokeys -passin pass:x -out " + q("bags.pem"));
    RunOpenssl("crl2pkcs7 -nocrl -certfile " + q("cert.pem") + " -out " + q("p7.pem"));
    RunOpenssl("ecparam -name prime256v1 -out " + q("ecparam.pem"));

    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"rsa.pem", 3},    {"ec.pem", 3},     {"enc.pem", 13},  {"rsa-trad.pem", 10}, {"ec-trad.pem", 11},
        {"ec-pub.pem", 4}, {"req.pem", 2},    {"cert.pem", 1},  {"trusted.pem", 1},   {"dh.pem", 9},
        {"dhx.pem", 9},    {"bundle.p12", 5}, {"bags.pem", 14}, {"p7.pem", 7},        {"ecparam.pem", 14},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyFile((dir / c.name).c_str()), c.kind) << c.name;
}

}  // namespace
