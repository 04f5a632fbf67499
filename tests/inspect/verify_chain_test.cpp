// Chain verification against `openssl verify` on chains, bundles and CRLs that the openssl tool makes here.
#include "inspect/verify_chain.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/silent_terminal.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace fs = std::filesystem;

namespace {

// ---- the openssl tool, and the fixture files it makes once for the whole program ----

bool EndsWith(const std::string& s, const std::string& tail) {
    // This is false whenever tail is longer than s. An empty tail always matches.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The first "error N at D depth lookup: TEXT" line of `openssl verify`: D and TEXT.
bool FirstCliError(const std::string& output, std::string& depth, std::string& text) {
    // Example: for "x.pem: CN = a\nerror 20 at 0 depth lookup: unable to get local issuer
    // certificate\n", depth becomes "0" and text becomes the words after the marker.
    const std::string marker = " depth lookup: ";
    const size_t at = output.find(marker);
    if (at == std::string::npos) return false;
    // Only the first marker is used. The " at " before it must lie on the same line, which is
    // checked against the start of that line.
    const size_t lineStart = output.rfind('\n', at) == std::string::npos ? 0 : output.rfind('\n', at) + 1;
    const size_t depthStart = output.rfind(" at ", at);
    if (depthStart == std::string::npos || depthStart < lineStart) return false;
    depth = output.substr(depthStart + 4, at - depthStart - 4);
    const size_t textStart = at + marker.size();
    // If no newline follows, find yields npos and text runs to the end of the output.
    text = output.substr(textStart, output.find('\n', textStart) - textStart);
    // depth and text are filled in even when the line does not start with "error ", yet the result
    // is then false.
    return output.compare(lineStart, 6, "error ") == 0;
}

struct CliResult {
    // The status stays -1 until RunCommand sets it.
    int status = -1;
    std::string output;  // stdout and stderr together
};

CliResult RunCli(const std::string& dir, const std::string& command) {
    CliResult r;
    // Commands run from inside dir so they can name fixture files relatively, and stderr is folded
    // into the captured output.
    r.status = RunCommand("cd '" + dir + "' && " + command + " 2>&1", &r.output);
    return r;
}

// Pki builds the whole test PKI in its own temporary directory. dir is initialized from temp,
// which is valid because members are initialized in declaration order.
class Pki {
public:
    TempDir temp;
    const std::string dir = temp.path();

    // Order matters here. Config files come first, each issuer before what it signs (rootA before
    // inter, inter before leafI), and the CA directories before any `openssl ca` call.
    Pki() {
        // With prompt = no and -subj on every request, req never reads the terminal.
        WriteTestFile(dir + "/req.cnf", "[ req ]\ndistinguished_name = dn\nprompt = no\n[ dn ]\nCN = unused\n");
        // CA certificates get a critical CA:TRUE and may sign certificates and CRLs. Leaves get
        // CA:FALSE.
        WriteTestFile(dir + "/ca_ext.cnf",
                      "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
        WriteTestFile(dir + "/leaf_ext.cnf", "basicConstraints=CA:FALSE\n");

        MakeRoot("rootA", "/C=DE/O=Certavo Test/CN=Root A");
        MakeRoot("rootB", "/C=DE/O=Certavo Test/CN=Root B");
        MakeRoot("self", "/CN=Self Signed");
        SignWithX509("leafA", "/O=Org/CN=Leaf A", "rootA", "leaf_ext.cnf");
        SignWithX509("inter", "/CN=Intermediate", "rootA", "ca_ext.cnf");
        SignWithX509("leafI", "/CN=Leaf Under Intermediate", "inter", "leaf_ext.cnf");
        SignWithX509("leafB", "/CN=Leaf B", "rootB", "leaf_ext.cnf");
        // This subject is made of printf directives, used to show that verdict text carries a
        // subject verbatim.
        SignWithX509("odd", "/CN=%s%n%s", "rootA", "leaf_ext.cnf");

        // An openssl ca directory per root for the expired leaf, the revocation and the CRLs.
        MakeCaDir("rootA");
        MakeCaDir("rootB");
        MakeCaDir("inter");
        Must("openssl req -config req.cnf -new " + std::string(kKeyOpts) +
             " -keyout revocable.key -out revocable.csr -subj '/CN=Revocable Leaf'");
        Must("openssl ca -batch -notext -config ca_rootA.cnf -in revocable.csr -out revocable.pem");
        Must("openssl req -config req.cnf -new " + std::string(kKeyOpts) +
             " -keyout expired.key -out expired.csr -subj '/CN=Expired Leaf'");
        // The validity window lies wholly in the past, so verification reports the leaf as
        // expired.
        Must(
            "openssl ca -batch -notext -config ca_rootA.cnf -in expired.csr -out expired.pem"
            " -startdate 20200101000000Z -enddate 20200201000000Z");
        // crl_clean is made before the revocation and crl_revoked after it, so the two CRLs differ
        // only by revocable's entry.
        Must("openssl ca -batch -config ca_rootA.cnf -gencrl -out crl_clean.pem");
        Must("openssl ca -batch -config ca_rootA.cnf -revoke revocable.pem");
        Must("openssl ca -batch -config ca_rootA.cnf -gencrl -out crl_revoked.pem");
        // rootB's CRL is the wrong issuer's CRL for rootA's leaves. crl_inter covers only leaves
        // under the intermediate.
        Must("openssl ca -batch -config ca_rootB.cnf -gencrl -out crl_other.pem");
        Must("openssl ca -batch -config ca_inter.cnf -gencrl -out crl_inter.pem");

        Must("openssl x509 -in rootA.pem -outform DER -out rootA.der");
        Must("openssl x509 -in leafA.pem -outform DER -out leafA.der");
        Must("openssl crl -in crl_clean.pem -outform DER -out crl_clean.der");
        // Text between and around the blocks is skipped; the anchor that matters comes second.
        WriteTestFile(dir + "/bundle.pem", "Other CA first\n" + ReadTestFile(dir + "/rootB.pem") +
                                               "\nthen the issuer\n" + ReadTestFile(dir + "/rootA.pem") +
                                               "trailing words\n");
        // "TRUSTED CERTIFICATE" blocks: trust and reject settings that the verification applies.
        Must("openssl x509 -in rootA.pem -trustout -out rootA_trusted.pem");
        // The root is trusted for serverAuth only, and the intermediate is marked to reject
        // anyExtendedKeyUsage. The table expects both to give "certificate rejected" when used as
        // trust.
        Must("openssl x509 -in rootA.pem -addtrust serverAuth -trustout -out rootA_serverAuth.pem");
        Must("openssl x509 -in inter.pem -addreject anyExtendedKeyUsage -trustout -out inter_rejected.pem");
        // The trust bundle holds the good root plus the distrusted intermediate.
        WriteTestFile(dir + "/bundle_rejected.pem",
                      ReadTestFile(dir + "/rootA.pem") + ReadTestFile(dir + "/inter_rejected.pem"));
    }

    // An empty name stays empty instead of becoming the directory, so optional inputs left out in
    // the tables reach the code under test as "".
    std::string P(const std::string& name) const { return name.empty() ? "" : dir + "/" + name; }

    // A failed command records a test failure with its output but does not stop the constructor,
    // so later fixtures may be missing after one failure.
    void Must(const std::string& command) const {
        const CliResult r = RunCli(dir, command);
        if (r.status != 0) {
            ADD_FAILURE() << command << "\n" << r.output;
        }
    }

    // The oracle's own one-line form ("/C=../CN=..") of a certificate's subject or issuer.
    std::string CliName(const std::string& pem, const char* which) const {
        // `-nameopt compat` prints "subject=/C=../CN=.." in the same slash form the chain lines
        // use. The prefix is stripped when present, and any other line is returned whole.
        const CliResult r = RunCli(dir, "openssl x509 -in '" + P(pem) + "' -noout -nameopt compat -" + which);
        std::string line = r.output.substr(0, r.output.find('\n'));
        const std::string prefix = std::string(which) + "=";
        return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
    }

private:
    // Every key is an unencrypted P-256 key (-nodes), so no step asks for a pass phrase.
    static constexpr const char* kKeyOpts = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

    void MakeRoot(const std::string& name, const std::string& subject) const {
        Must("openssl req -config req.cnf -x509 " + std::string(kKeyOpts) + " -keyout " + name + ".key -out " + name +
             ".pem -subj '" + subject + "' -days 30 -addext basicConstraints=critical,CA:TRUE" +
             " -addext keyUsage=critical,keyCertSign,cRLSign");
    }
    void SignWithX509(const std::string& name, const std::string& subject, const std::string& issuer,
                      const std::string& ext) const {
        Must("openssl req -config req.cnf -new " + std::string(kKeyOpts) + " -keyout " + name + ".key -out " + name +
             ".csr -subj '" + subject + "'");
        // serial_ is pre-incremented, so the first certificate signed here gets serial 2 and each
        // later one a new number. It is mutable because these helpers are const.
        Must("openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer + ".key -set_serial " +
             std::to_string(++serial_) + " -days 30 -extfile " + ext + " -out " + name + ".pem");
    }
    // MakeCaDir gives each CA its own database, a hex serial file starting at 1000 and CRL number
    // 01. The config points at the root's certificate and key, and uses policy_any, which needs
    // only a commonName.
    void MakeCaDir(const std::string& root) const {
        const std::string ca = dir + "/ca_" + root;
        fs::create_directories(ca + "/newcerts");
        WriteTestFile(ca + "/index.txt", "");
        WriteTestFile(ca + "/serial", "1000\n");
        WriteTestFile(ca + "/crlnumber", "01\n");
        WriteTestFile(dir + "/ca_" + root + ".cnf",
                      "[ ca ]\ndefault_ca = ca_default\n[ ca_default ]\ndir = " + ca +
                          "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/newcerts\nserial = $dir/serial\n"
                          "crlnumber = $dir/crlnumber\ncertificate = " +
                          dir + "/" + root + ".pem\nprivate_key = " + dir + "/" + root +
                          ".key\ndefault_md = sha256\ndefault_days = 30\ndefault_crl_days = 30\npolicy = policy_any\n"
                          "unique_subject = no\nx509_extensions = leaf_ext\n[ policy_any ]\ncommonName = supplied\n"
                          "[ leaf_ext ]\nbasicConstraints = CA:FALSE\n");
    }

    mutable int serial_ = 1;
};

class VerifyChainTest : public ::testing::Test {
protected:
    // The PKI takes many openssl runs to build, so it is built once for the whole suite and
    // deleted at its end.
    static void SetUpTestSuite() { pki_ = new Pki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    static Pki* pki_;
};
Pki* VerifyChainTest::pki_ = nullptr;

struct Verification {
    bool ok = false;
    std::string verdict;
    std::vector<std::string> chain;
};

// Verify collects one call's result, verdict text and chain lines together.
Verification Verify(const std::string& cert, const std::string& trust, const std::string& untrusted,
                    const std::string& crl, bool checkCrl) {
    Verification v;
    v.ok = VerifyCertificateChain(cert, trust, untrusted, crl, checkCrl, v.verdict, v.chain);
    return v;
}

// ---- oracle table ----

struct OracleCase {
    const char* name;
    const char* leaf;
    const char* trust;
    const char* untrusted;
    const char* crl;
    bool checkCrl;
    bool ok;
    const char* verdict;  // exact when it starts with "VALID", else the error text after "): "
    size_t chainLength;
    const char* depth0;  // PEM whose subject and issuer the depth-0 line must show
    const char* depth1;
    const char* cliTrust;  // PEM stand-in when the trust file is DER (the tool's -CAfile wants PEM)
    const char* cliCrl;
};

TEST_F(VerifyChainTest, AgreesWithOpensslVerify) {
    const OracleCase cases[] = {
        {"self-signed", "self.pem", "self.pem", "", "", false, true, "VALID - chain of 1 certificate(s)", 1, "self.pem",
         nullptr, nullptr, nullptr},
        {"leaf and its CA", "leafA.pem", "rootA.pem", "", "", false, true, "VALID - chain of 2 certificate(s)", 2,
         "leafA.pem", "rootA.pem", nullptr, nullptr},
        {"DER leaf", "leafA.der", "rootA.pem", "", "", false, true, "VALID - chain of 2 certificate(s)", 2, "leafA.pem",
         "rootA.pem", nullptr, nullptr},
        {"untrusted intermediate", "leafI.pem", "rootA.pem", "inter.pem", "", false, true,
         "VALID - chain of 3 certificate(s)", 3, "leafI.pem", "inter.pem", nullptr, nullptr},
        {"intermediate missing", "leafI.pem", "rootA.pem", "", "", false, false,
         "unable to get local issuer certificate", 1, "leafI.pem", nullptr, nullptr, nullptr},
        {"wrong issuer", "leafB.pem", "rootA.pem", "", "", false, false, "unable to get local issuer certificate", 1,
         "leafB.pem", nullptr, nullptr, nullptr},
        {"expired leaf", "expired.pem", "rootA.pem", "", "", false, false, "certificate has expired", 2, "expired.pem",
         "rootA.pem", nullptr, nullptr},
        {"CRL not listing the leaf", "leafA.pem", "rootA.pem", "", "crl_revoked.pem", true, true,
         "VALID - chain of 2 certificate(s), revocation checked against the CRL", 2, "leafA.pem", "rootA.pem", nullptr,
         nullptr},
        {"CRL before the revocation", "revocable.pem", "rootA.pem", "", "crl_clean.pem", true, true,
         "VALID - chain of 2 certificate(s), revocation checked against the CRL", 2, "revocable.pem", "rootA.pem",
         nullptr, nullptr},
        {"DER CRL", "revocable.pem", "rootA.pem", "", "crl_clean.der", true, true,
         "VALID - chain of 2 certificate(s), revocation checked against the CRL", 2, "revocable.pem", "rootA.pem",
         nullptr, "crl_clean.pem"},
        {"only the leaf is checked", "leafI.pem", "rootA.pem", "inter.pem", "crl_inter.pem", true, true,
         "VALID - chain of 3 certificate(s), revocation checked against the CRL", 3, "leafI.pem", "inter.pem", nullptr,
         nullptr},
        {"revoked leaf", "revocable.pem", "rootA.pem", "", "crl_revoked.pem", true, false, "certificate revoked", 2,
         "revocable.pem", "rootA.pem", nullptr, nullptr},
        {"revoked leaf, check off", "revocable.pem", "rootA.pem", "", "crl_revoked.pem", false, true,
         "VALID - chain of 2 certificate(s)", 2, "revocable.pem", "rootA.pem", nullptr, nullptr},
        {"CRL of another issuer", "leafA.pem", "rootA.pem", "", "crl_other.pem", true, false,
         "unable to get certificate CRL", 2, "leafA.pem", "rootA.pem", nullptr, nullptr},
        {"bundle, other CA first", "leafA.pem", "bundle.pem", "", "", false, true, "VALID - chain of 2 certificate(s)",
         2, "leafA.pem", "rootA.pem", nullptr, nullptr},
        {"bundle, other CA's leaf", "leafB.pem", "bundle.pem", "", "", false, true, "VALID - chain of 2 certificate(s)",
         2, "leafB.pem", "rootB.pem", nullptr, nullptr},
        {"DER trust file", "leafA.pem", "rootA.der", "", "", false, true, "VALID - chain of 2 certificate(s)", 2,
         "leafA.pem", "rootA.pem", "rootA.pem", nullptr},
        {"intermediate as the only anchor", "leafI.pem", "inter.pem", "", "", false, false,
         "unable to get issuer certificate", 2, "leafI.pem", "inter.pem", nullptr, nullptr},
        {"-trustout root", "leafA.pem", "rootA_trusted.pem", "", "", false, true, "VALID - chain of 2 certificate(s)",
         2, "leafA.pem", "rootA.pem", nullptr, nullptr},
        {"root trusted for serverAuth only", "leafA.pem", "rootA_serverAuth.pem", "", "", false, false,
         "certificate rejected", 2, "leafA.pem", "rootA.pem", nullptr, nullptr},
        {"distrusted intermediate in the trust bundle", "leafI.pem", "bundle_rejected.pem", "inter.pem", "", false,
         false, "certificate rejected", 2, "leafI.pem", "inter.pem", nullptr, nullptr},
        {"distrusted intermediate, found in the bundle alone", "leafI.pem", "bundle_rejected.pem", "", "", false, false,
         "certificate rejected", 2, "leafI.pem", "inter.pem", nullptr, nullptr},
        {"-trustout intermediate as untrusted", "leafI.pem", "rootA.pem", "inter_rejected.pem", "", false, true,
         "VALID - chain of 3 certificate(s)", 3, "leafI.pem", "inter.pem", nullptr, nullptr},
    };
    // Each case is checked three ways: against the expected table, against `openssl verify`'s exit
    // status, and against its first error line or its chain depth.
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Pki& pki = *pki_;
        const Verification ours = Verify(pki.P(c.leaf), pki.P(c.trust), pki.P(c.untrusted), pki.P(c.crl), c.checkCrl);
        EXPECT_EQ(ERR_peek_error(), 0u);

        // -no-CApath and -no-CAstore limit the tool to the files given, as the code under test is
        // limited.
        std::string cmd = "openssl verify -no-CApath -no-CAstore -show_chain -CAfile '" +
                          pki.P(c.cliTrust ? c.cliTrust : c.trust) + "'";
        // An empty untrusted name adds no -untrusted option.
        if (*c.untrusted) cmd += " -untrusted '" + pki.P(c.untrusted) + "'";
        if (c.checkCrl) cmd += " -crl_check -CRLfile '" + pki.P(c.cliCrl ? c.cliCrl : c.crl) + "'";
        cmd += " '" + pki.P(c.leaf) + "'";
        const CliResult cli = RunCli(pki.dir, cmd);

        EXPECT_EQ(ours.ok, c.ok) << ours.verdict;
        EXPECT_EQ(ours.ok, cli.status == 0) << ours.verdict << "\n" << cli.output;
        if (c.ok) {
            EXPECT_EQ(ours.verdict, c.verdict);
            size_t cliDepths = 0;
            // Each "\ndepth=" line of -show_chain counts as one chain member.
            for (size_t at = 0; (at = cli.output.find("\ndepth=", at)) != std::string::npos; ++at) ++cliDepths;
            EXPECT_EQ(ours.chain.size(), cliDepths) << cli.output;
        } else {
            // Our verdict carries the oracle's first reported depth and text.
            std::string depth, text;
            ASSERT_TRUE(FirstCliError(cli.output, depth, text)) << cli.output;
            EXPECT_EQ(text, c.verdict);
            // The verdict must begin with "FAILED at depth D (" using the tool's depth D, and end
            // with "): " plus the tool's text.
            EXPECT_EQ(ours.verdict.rfind("FAILED at depth " + depth + " (", 0), 0u) << ours.verdict;
            EXPECT_TRUE(EndsWith(ours.verdict, "): " + text)) << ours.verdict;
        }

        // The chain is checked on failure too. For example, "intermediate missing" has only the
        // leaf, length 1.
        ASSERT_EQ(ours.chain.size(), c.chainLength);
        // Each chain line is "depth N: SUBJECT   (issued by ISSUER)", with three spaces before the
        // parenthesis.
        EXPECT_EQ(ours.chain[0], "depth 0: " + pki.CliName(c.depth0, "subject") + "   (issued by " +
                                     pki.CliName(c.depth0, "issuer") + ")");
        if (c.depth1) {
            EXPECT_EQ(ours.chain[1], "depth 1: " + pki.CliName(c.depth1, "subject") + "   (issued by " +
                                         pki.CliName(c.depth1, "issuer") + ")");
        }
    }
}

TEST_F(VerifyChainTest, FailureVerdictNamesTheFailingCertificate) {
    const Pki& pki = *pki_;
    const Verification revoked = Verify(pki.P("revocable.pem"), pki.P("rootA.pem"), "", pki.P("crl_revoked.pem"), true);
    // The failing certificate's subject appears in parentheses between the depth and the reason.
    EXPECT_EQ(revoked.verdict, "FAILED at depth 0 (/CN=Revocable Leaf): certificate revoked");

    const Verification self = Verify(pki.P("self.pem"), pki.P("self.pem"), "", "", false);
    ASSERT_EQ(self.chain.size(), 1u);
    EXPECT_EQ(self.chain[0], "depth 0: /CN=Self Signed   (issued by /CN=Self Signed)");

    // A subject made of format directives is carried as text.
    const Verification odd = Verify(pki.P("odd.pem"), pki.P("rootB.pem"), "", "", false);
    EXPECT_EQ(odd.verdict, "FAILED at depth 0 (/CN=%s%n%s): unable to get local issuer certificate");
}

// ---- inputs that stop before the verification ----

TEST_F(VerifyChainTest, InputFailuresGiveTheirVerdictAndNoChain) {
    const Pki& pki = *pki_;
    WriteTestFile(pki.P("garbage.txt"), "this is not a certificate\n");
    // These are eight bytes that are not a certificate in any form, used as both a trust file and
    // a CRL.
    WriteTestFile(pki.P("garbage.bin"), std::string("\x30\x82\x01\x00\xde\xad\xbe\xef", 8));
    WriteTestFile(pki.P("empty.pem"), "");
    struct Case {
        const char* name;
        std::string cert, trust, untrusted, crl;
        bool checkCrl;
        std::string verdict;
    };
    const std::string leaf = pki.P("leafA.pem");
    const std::string root = pki.P("rootA.pem");
    const std::string missing = pki.P("no-such-file.pem");
    const Case cases[] = {
        {"missing certificate", missing, root, "", "", false,
         "FAILED: could not load the certificate (PEM or DER): " + missing},
        {"garbage certificate", pki.P("garbage.txt"), root, "", "", false,
         "FAILED: could not load the certificate (PEM or DER): " + pki.P("garbage.txt")},
        {"CRL as the certificate", pki.P("crl_clean.pem"), root, "", "", false,
         "FAILED: could not load the certificate (PEM or DER): " + pki.P("crl_clean.pem")},
        {"missing trust file", leaf, missing, "", "", false,
         "FAILED: no trust-anchor certificates could be read from: " + missing},
        {"empty trust file", leaf, pki.P("empty.pem"), "", "", false,
         "FAILED: no trust-anchor certificates could be read from: " + pki.P("empty.pem")},
        {"garbage trust file", leaf, pki.P("garbage.bin"), "", "", false,
         "FAILED: no trust-anchor certificates could be read from: " + pki.P("garbage.bin")},
        {"missing intermediates file", leaf, root, missing, "", false,
         "FAILED: no certificates could be read from the intermediates file: " + missing},
        {"garbage intermediates file", leaf, root, pki.P("garbage.txt"), "", false,
         "FAILED: no certificates could be read from the intermediates file: " + pki.P("garbage.txt")},
        {"missing CRL", leaf, root, "", missing, true,
         "FAILED: revocation checking is ON but the CRL could not be read: " + missing},
        {"garbage CRL", leaf, root, "", pki.P("garbage.bin"), true,
         "FAILED: revocation checking is ON but the CRL could not be read: " + pki.P("garbage.bin")},
        {"certificate as the CRL", leaf, root, "", root, true,
         "FAILED: revocation checking is ON but the CRL could not be read: " + root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale chain and verdict show that an input failure replaces the verdict and empties
        // the chain.
        std::vector<std::string> chain{"left over"};
        std::string verdict = "left over";
        EXPECT_FALSE(VerifyCertificateChain(c.cert, c.trust, c.untrusted, c.crl, c.checkCrl, verdict, chain));
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_TRUE(chain.empty());
        EXPECT_EQ(ERR_peek_error(), 0u);
    }

    // With the check off, the CRL path is never opened.
    const Verification off = Verify(leaf, root, "", missing, false);
    EXPECT_TRUE(off.ok);
    EXPECT_EQ(off.verdict, "VALID - chain of 2 certificate(s)");
}

// An input file past its cap (8 MiB, 256 MiB for the CRL) is refused at once with a verdict that names the
// limit, even when what it asks for sits at its end: a 150 MB file is not read whole.
TEST_F(VerifyChainTest, OversizedInputFilesAreRefusedAtOnce) {
    const Pki& pki = *pki_;
    const std::string leaf = pki.P("leafA.pem");
    const std::string root = pki.P("rootA.pem");
    // The oversized file lives in its own temporary directory and is removed after each row.
    const TempDir big;
    const std::string path = big / "big.pem";
    struct Case {
        const char* name;
        std::string tail;  // what the oversized file ends with
        std::string cert, trust, untrusted, crl;
        std::string verdict;
    };
    const Case cases[] = {
        {"certificate", leaf, path, root, "", "",
         "FAILED: the certificate file " + path + " is larger than the 8 MiB limit"},
        {"trust file", root, leaf, path, "", "", "FAILED: the trust file " + path + " is larger than the 8 MiB limit"},
        {"intermediates file", root, leaf, root, path, "",
         "FAILED: the intermediates file " + path + " is larger than the 8 MiB limit"},
        {"CRL", pki.P("crl_clean.pem"), leaf, root, "", path,
         "FAILED: the CRL file " + path + " is larger than the 256 MiB limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.crl.empty()) {
            // Only the CRL row names a CRL, so every other row gets a file built with
            // WriteOversizedFile, ending with its tail.
            WriteOversizedFile(path, ReadTestFile(c.tail));
        } else {
            // Sparse: past the CRL's limit without writing a quarter of a gigabyte.
            WriteTestFile(path, "");
            // Growing the empty file to kMaxCrlFileSize adds zero bytes. Appending the CRL then
            // puts the file past the limit by the CRL's own length.
            std::filesystem::resize_file(path, kMaxCrlFileSize);
            std::ofstream(path, std::ios::binary | std::ios::app) << ReadTestFile(c.tail);
        }
        std::vector<std::string> chain;
        std::string verdict;
        // Revocation checking is on only for the CRL row, since only that row gives a CRL path.
        EXPECT_FALSE(VerifyCertificateChain(c.cert, c.trust, c.untrusted, c.crl, !c.crl.empty(), verdict, chain));
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(ERR_peek_error(), 0u);
        std::remove(path.c_str());
    }
    // ReadCertificatesFromFile refuses an oversized file with -1 and appends nothing.
    std::vector<X509Ptr> certs;
    WriteOversizedFile(path, ReadTestFile(root));
    EXPECT_EQ(ReadCertificatesFromFile(path, certs), -1);
    EXPECT_TRUE(certs.empty());
}

// Large CAs publish CRLs of tens of MB: a 300,000-entry CRL of about 9 MB that `openssl ca -gencrl` makes is read
// and checked as `openssl verify -crl_check` checks it, for a leaf it does not list and for one it does.
TEST(VerifyChainLargeCrl, CrlOverEightMiBIsCheckedAsOpensslChecksIt) {
    const TempDir temp;
    const std::string dir = temp.path();
    const auto must = [&](const std::string& command) {
        const CliResult r = RunCli(dir, command);
        ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
    };
    WriteTestFile(dir + "/req.cnf", "[ req ]\ndistinguished_name = dn\nprompt = no\n[ dn ]\nCN = unused\n");
    WriteTestFile(dir + "/leaf.cnf", "basicConstraints=CA:FALSE\n");
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    must("openssl req -config req.cnf -x509" + key +
         " -keyout ca.key -out ca.pem -subj /CN=Big-CRL-Root -days 30"
         " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    for (const char* leaf : {"kept", "listed"}) {
        const std::string name = leaf;
        must("openssl req -config req.cnf -new" + key + " -keyout " + name + ".key -out " + name +
             ".csr -subj /CN=" + name);
        // Serial 0x10 lies below the revoked range. 0x123456 falls inside 0x100000 to 0x100000 +
        // 300000 (0x1493E0), so only the listed leaf is revoked.
        must("openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -days 30 -extfile leaf.cnf -set_serial " +
             (name == "kept" ? "0x10" : "0x123456") + " -out " + name + ".pem");
    }
    // Serials 0x100000 on, 0x123456 among them.
    std::string index;
    char line[96];
    for (unsigned serial = 0x100000; serial < 0x100000 + 300000; ++serial) {
        // Each line is an index.txt record marking one serial, in upper-case hex, as revoked.
        std::snprintf(line, sizeof line, "R\t301231000000Z\t240101000000Z\t%X\tunknown\t/CN=r\n", serial);
        index += line;
    }
    WriteTestFile(dir + "/index.txt", index);
    WriteTestFile(dir + "/crlnumber", "01\n");
    // This config holds only what `-gencrl` needs: the database, the CRL number, and the CA
    // certificate and key.
    WriteTestFile(dir + "/ca.cnf", "[ ca ]\ndefault_ca = d\n[ d ]\ndatabase = " + dir + "/index.txt\ncrlnumber = " +
                                       dir + "/crlnumber\ncertificate = " + dir + "/ca.pem\nprivate_key = " + dir +
                                       "/ca.key\ndefault_md = sha256\ndefault_crl_days = 30\n");
    must("openssl ca -batch -config ca.cnf -gencrl -out crl.pem");
    // This makes sure the CRL is past the cap on the other inputs, so the CRL's larger limit is
    // what lets it be read.
    ASSERT_GT(fs::file_size(dir + "/crl.pem"), kMaxInspectedFileSize);
    must("openssl crl -in crl.pem -outform DER -out crl.der");

    struct Case {
        const char* leaf;
        const char* crl;
        bool ok;
        std::string verdict;
    };
    const Case cases[] = {
        {"kept.pem", "crl.pem", true, "VALID - chain of 2 certificate(s), revocation checked against the CRL"},
        {"kept.pem", "crl.der", true, "VALID - chain of 2 certificate(s), revocation checked against the CRL"},
        {"listed.pem", "crl.pem", false, "FAILED at depth 0 (/CN=listed): certificate revoked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " " + c.crl);
        const Verification ours = Verify(dir + "/" + c.leaf, dir + "/ca.pem", "", dir + "/" + c.crl, true);
        EXPECT_EQ(ours.ok, c.ok);
        EXPECT_EQ(ours.verdict, c.verdict);
        const CliResult theirs =
            RunCli(dir, "openssl verify -no-CApath -no-CAstore -CAfile ca.pem -crl_check -CRLfile " +
                            std::string(c.crl) + " " + c.leaf);
        // openssl's exit status must agree with the expected result for the same files.
        EXPECT_EQ(theirs.status == 0, c.ok) << theirs.output;
    }
}

TEST_F(VerifyChainTest, ReadCertificatesFromFileCountsPemBlocksOrOneDer) {
    const Pki& pki = *pki_;
    struct Case {
        const char* file;
        int count;
    };
    const Case cases[] = {{"bundle.pem", 2}, {"bundle_rejected.pem", 2}, {"rootA_trusted.pem", 1},
                          {"rootA.der", 1},  {"garbage.txt", 0},         {"no-such-file.pem", -1}};
    WriteTestFile(pki.P("garbage.txt"), "this is not a certificate\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<X509Ptr> certs;
        // The null entry shows that certificates are appended after what is already there. A count
        // of -1 or 0 leaves the size at 1.
        certs.emplace_back(nullptr);  // appended to, never replaced
        EXPECT_EQ(ReadCertificatesFromFile(pki.P(c.file), certs), c.count);
        EXPECT_EQ(certs.size(), 1u + (c.count > 0 ? c.count : 0));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// ---- pass-phrase prompt guard ----

// The verification in a child on a silent terminal: a read that asks for a pass phrase is reported, not hung.
bool VerifyWithSilentTerminal(const std::string& cert, const std::string& trust, const std::string& untrusted,
                              const std::string& crl, bool checkCrl, std::string& verdict) {
    return RunWithSilentTerminal(
        [&] {
            std::string v;
            std::vector<std::string> chain;
            // The result is ignored. Only the verdict text leaves the child.
            VerifyCertificateChain(cert, trust, untrusted, crl, checkCrl, v, chain);
            return v;
        },
        verdict);
}

TEST_F(VerifyChainTest, EncryptedPemBlocksNeverPrompt) {
    const Pki& pki = *pki_;
    // Legacy encryption headers are placed on certificate and CRL blocks. Each input must be
    // refused with its usual verdict rather than asking for a pass phrase.
    const std::string header = "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n";
    const std::string body = "MIIBszCCAVmgAwIBAgIUQkJCQkJCQkJCQkJCQkJCQkJCQkIwCgYIKoZIzj0EAwIw\n";
    WriteTestFile(pki.P("enc_cert.pem"),
                  "-----BEGIN CERTIFICATE-----\n" + header + body + "-----END CERTIFICATE-----\n");
    WriteTestFile(pki.P("enc_crl.pem"), "-----BEGIN X509 CRL-----\n" + header + body + "-----END X509 CRL-----\n");
    const std::string leaf = pki.P("leafA.pem");
    const std::string root = pki.P("rootA.pem");
    const std::string enc = pki.P("enc_cert.pem");
    struct Case {
        const char* name;
        std::string cert, trust, untrusted, crl;
        std::string verdict;
    };
    const Case cases[] = {
        {"trust file", leaf, enc, "", "", "FAILED: no trust-anchor certificates could be read from: " + enc},
        {"certificate", enc, root, "", "", "FAILED: could not load the certificate (PEM or DER): " + enc},
        {"intermediates", leaf, root, enc, "",
         "FAILED: no certificates could be read from the intermediates file: " + enc},
        {"CRL", leaf, root, "", pki.P("enc_crl.pem"),
         "FAILED: revocation checking is ON but the CRL could not be read: " + pki.P("enc_crl.pem")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string verdict;
        // A false result means the child had to be stopped because it was waiting on the terminal.
        ASSERT_TRUE(VerifyWithSilentTerminal(c.cert, c.trust, c.untrusted, c.crl, !c.crl.empty(), verdict))
            << "the read waited for a pass phrase on the terminal";
        EXPECT_EQ(verdict, c.verdict);
    }
}

// ---- the command-line probe ----

TEST_F(VerifyChainTest, ProbePrintsVerdictThenChain) {
    // The probe is looked up relative to the working directory, and the test is skipped when it is
    // not there.
    const std::string probe = "tests/certavo_verify_chain";
    if (!fs::exists(probe)) GTEST_SKIP() << probe << " is not built";
    const Pki& pki = *pki_;
    const std::string abs = fs::absolute(probe).string();
    // The arguments are certificate, trust, intermediates and CRL. This CRL belongs to rootA, not
    // to the intermediate that issued leafI.
    const CliResult failed = RunCli(pki.dir, "'" + abs + "' leafI.pem rootA.pem inter.pem crl_clean.pem");
    EXPECT_EQ(failed.status, 1);  // the CRL is the root's, not the intermediate's
    const Verification ours =
        Verify(pki.P("leafI.pem"), pki.P("rootA.pem"), pki.P("inter.pem"), pki.P("crl_clean.pem"), true);
    // The probe prints the verdict line, then one line per chain entry, exactly as the library
    // call returns them.
    std::string expected = ours.verdict + "\n";
    for (const std::string& line : ours.chain) expected += line + "\n";
    EXPECT_EQ(failed.output, expected);

    // "-" leaves out an input. With no CRL there is no revocation check, and the same chain is
    // valid.
    const CliResult ok = RunCli(pki.dir, "'" + abs + "' leafI.pem rootA.pem inter.pem -");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output.substr(0, ok.output.find('\n')), "VALID - chain of 3 certificate(s)");

    // Trust files as `openssl verify -CAfile` reads them: a -trustout root, and a distrust marker in the bundle.
    const CliResult trusted = RunCli(pki.dir, "'" + abs + "' leafA.pem rootA_trusted.pem - -");
    EXPECT_EQ(trusted.status, 0) << trusted.output;
    EXPECT_EQ(trusted.output.substr(0, trusted.output.find('\n')), "VALID - chain of 2 certificate(s)");
    const CliResult rejected = RunCli(pki.dir, "'" + abs + "' leafI.pem bundle_rejected.pem inter.pem -");
    EXPECT_EQ(rejected.status, 1);
    // The distrust marker in the trust bundle makes the intermediate fail at depth 1 even though
    // it is also passed as an intermediate.
    EXPECT_EQ(rejected.output.substr(0, rejected.output.find('\n')),
              "FAILED at depth 1 (/CN=Intermediate): certificate rejected");
}

}  // namespace
