#include "inspect/dh_inspect.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "settings/app_state.h"
#include "support/cert_fixtures.h"
#include "support/pass_phrase_count.h"
#include "support/silent_terminal.h"
#include "support/temp_dir.h"

using certfix::RunOpenssl;

namespace {

const char kWeak[] = "Prime length is less than 2048 bits (weak, not recommended).";
const char kAcceptable[] = "Prime length is less than 3072 bits (acceptable but not strong).";
const char kNotValid[] = "Parameters are NOT a valid/safe prime group.";
const char kBadGenerator[] = "Generator (g) is 0 or 1, which is invalid/unsafe.";
const char kNotChecked[] = "Parameters not checked: prime longer than 2048 bits.";
const char kNotDh[] = "File is not a valid DH parameter file (OpenSSL 3.x+)";

std::string Fixture(const std::string& name) { return std::string(CERTAVO_SOURCE_DIR) + "/tests/fixtures/dh/" + name; }

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The value of one "LABEL:" block of `openssl pkeyparam -text`: its indented colon-hex lines joined, upper-case.
// Integers lose openssl's sign-padding zero bytes; a byte string (the seed) is kept as printed, since its
// first byte may itself be zero.
std::string TextBlockHex(const std::string& text, const std::string& label, bool integer = true) {
    std::istringstream in(text);
    std::string line;
    std::string hex;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (inBlock) {
            if (line.empty() || line[0] != ' ') break;
            for (char c : line)
                if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        } else if (line.rfind(label, 0) == 0) {
            inBlock = true;
        }
    }
    while (integer && hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
    return Upper(hex);
}

// The INTEGERs of a parameter file as `openssl asn1parse` prints them, in order.
std::vector<std::string> Asn1Integers(const std::string& path) {
    std::istringstream in(RunOpenssl("asn1parse -in " + ShellQuote(path)));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find("INTEGER");
        if (at == std::string::npos) continue;
        out.push_back(Upper(line.substr(line.find(':', at) + 1)));
    }
    return out;
}

// SEQUENCE { INTEGER p, INTEGER g } as PEM "DH PARAMETERS", built with openssl's ASN.1 generator, so values
// that no parameter generator would give can be written.
void WriteDhParams(const TempDir& dir, const std::string& name, const std::string& pHex, const std::string& gHex) {
    WriteTestFile(dir / (name + ".cnf"),
                  "asn1=SEQUENCE:dh\n[dh]\np=INTEGER:0x" + pHex + "\ng=INTEGER:0x" + gHex + "\n");
    RunOpenssl("asn1parse -genconf " + ShellQuote(dir / (name + ".cnf")) + " -noout -out " +
               ShellQuote(dir / (name + ".der")));
    RunOpenssl("dhparam -inform DER -in " + ShellQuote(dir / (name + ".der")) + " -out " + ShellQuote(dir / name));
}

class InspectDhParamsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { app.inspectPkcs8Password[0] = '\0'; }
    void TearDown() override { EXPECT_EQ(ERR_peek_error(), 0u) << "the inspection left the error queue dirty"; }
    static const TempDir& Dir() { return *dir_; }
    static TempDir* dir_;
};
TempDir* InspectDhParamsTest::dir_ = nullptr;

TEST_F(InspectDhParamsTest, NamedGroupsAreRecognised) {
    struct Case {
        int bits;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {{2048, {kAcceptable}}, {3072, {}}, {4096, {}}, {6144, {}}, {8192, {}}};
    for (const Case& c : cases) {
        const std::string name = "ffdhe" + std::to_string(c.bits);
        SCOPED_TRACE(name);
        const std::string path = Dir() / (name + ".pem");
        RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:" + name + " -out " + ShellQuote(path));
        // Named parameters print only their name; the numbers come from the file itself.
        EXPECT_NE(RunOpenssl("pkeyparam -text -noout -in " + ShellQuote(path)).find("GROUP: " + name),
                  std::string::npos);
        const std::vector<std::string> ints = Asn1Integers(path);
        ASSERT_EQ(ints.size(), 2u);

        ERR_put_error(ERR_LIB_USER, 0, 1, __FILE__, __LINE__);  // a caller's leftover
        DhParamsInfo info;
        ASSERT_TRUE(InspectDhParams(path, info)) << info.error;
        EXPECT_TRUE(info.ok);
        EXPECT_TRUE(info.error.empty());
        EXPECT_EQ(info.primeBits, c.bits);
        EXPECT_EQ(info.p, ints[0]);
        EXPECT_EQ(info.g, "02");
        EXPECT_FALSE(info.q.empty());  // the library attaches the group's q
        EXPECT_TRUE(info.validGroup);
        EXPECT_FALSE(info.groupCheckSkipped);
        EXPECT_TRUE(info.isNamedGroup);
        EXPECT_EQ(info.groupName, name + " (RFC 7919)");
        EXPECT_EQ(info.counter, -1);
        EXPECT_EQ(info.warnings, c.warnings);
        EXPECT_EQ(info.provider, "default");
        EXPECT_EQ(RunCommand("openssl pkeyparam -check -noout -in " + ShellQuote(path) + " >/dev/null 2>&1"), 0);
    }
}

TEST_F(InspectDhParamsTest, UnnamedAndX942Parameters) {
    const TempDir& d = Dir();
    RunOpenssl("dhparam -out " + ShellQuote(d / "dh1024.pem") + " 1024");
    RunOpenssl(
        "genpkey -genparam -algorithm DHX -pkeyopt dh_paramgen_prime_len:2048 "
        "-pkeyopt dh_paramgen_subprime_len:224 -out " +
        ShellQuote(d / "dhx.pem"));

    struct Case {
        std::string name;
        std::string path;
        int bits;
        bool x942;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"committed dhparam 2048", Fixture("dhparam2048.pem"), 2048, false, {kAcceptable}},
        {"dhparam 1024", d / "dh1024.pem", 1024, false, {kWeak}},
        {"X9.42 with validation data", d / "dhx.pem", 2048, true, {kAcceptable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = RunOpenssl("pkeyparam -text -noout -in " + ShellQuote(c.path));
        DhParamsInfo info;
        ASSERT_TRUE(InspectDhParams(c.path, info)) << info.error;
        EXPECT_EQ(info.primeBits, c.bits);
        EXPECT_EQ(info.p, TextBlockHex(text, "P:"));
        EXPECT_EQ(info.g, c.x942 ? TextBlockHex(text, "G:") : "02");
        EXPECT_FALSE(info.isNamedGroup);
        EXPECT_TRUE(info.groupName.empty());
        EXPECT_TRUE(info.validGroup);
        EXPECT_FALSE(info.groupCheckSkipped);
        EXPECT_EQ(info.warnings, c.warnings);
        if (c.x942) {
            EXPECT_EQ(info.q, TextBlockHex(text, "Q:"));
            EXPECT_EQ(info.seed, TextBlockHex(text, "SEED:", false));
            const std::size_t at = text.find("pcounter: ");
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(info.counter, std::stoi(text.substr(at + 10)));
        } else {
            EXPECT_TRUE(info.q.empty());
            EXPECT_TRUE(info.seed.empty());
            EXPECT_EQ(info.counter, -1);
        }
    }
}

// The readers before the parameter reader: a DH key, encrypted under the PKCS#8 password, or its public half.
TEST_F(InspectDhParamsTest, KeysGiveTheirParameters) {
    const TempDir& d = Dir();
    const std::string params = d / "keyparams.pem";
    RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:ffdhe3072 -out " + ShellQuote(params));
    RunOpenssl("genpkey -paramfile " + ShellQuote(params) + " -aes256 -pass pass:pw -out " +
               ShellQuote(d / "dhkey.pem"));
    RunOpenssl("pkey -in " + ShellQuote(d / "dhkey.pem") + " -passin pass:pw -pubout -out " +
               ShellQuote(d / "dhpub.pem"));
    struct Case {
        std::string file;
        const char* password;
        bool ok;
    };
    const Case cases[] = {{"dhkey.pem", "pw", true}, {"dhkey.pem", "wrong", false}, {"dhpub.pem", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        std::snprintf(app.inspectPkcs8Password, sizeof app.inspectPkcs8Password, "%s", c.password);
        DhParamsInfo info;
        EXPECT_EQ(InspectDhParams(d / c.file, info), c.ok) << info.error;
        if (!c.ok) {
            EXPECT_EQ(info.error, kNotDh);
            continue;
        }
        EXPECT_EQ(info.groupName, "ffdhe3072 (RFC 7919)");
        EXPECT_EQ(info.primeBits, 3072);
        EXPECT_TRUE(info.warnings.empty());
    }
}

TEST_F(InspectDhParamsTest, BadGeneratorAndOverlongPrime) {
    const TempDir& d = Dir();
    const std::string p2048 = Asn1Integers(Fixture("dhparam2048.pem"))[0];
    WriteDhParams(d, "g1.pem", p2048, "01");
    // 9000 bits: past the largest size this program makes, where the check would run for minutes.
    WriteDhParams(d, "p9000.pem", "8" + std::string(2248, '0') + "1", "02");

    DhParamsInfo g1;
    ASSERT_TRUE(InspectDhParams(d / "g1.pem", g1)) << g1.error;
    EXPECT_EQ(g1.g, "01");
    EXPECT_FALSE(g1.validGroup);
    EXPECT_FALSE(g1.groupCheckSkipped);
    EXPECT_EQ(g1.warnings, (std::vector<std::string>{kNotValid, kAcceptable, kBadGenerator}));
    EXPECT_NE(RunCommand("openssl pkeyparam -check -noout -in " + ShellQuote(d / "g1.pem") + " >/dev/null 2>&1"), 0);

    DhParamsInfo big;
    ASSERT_TRUE(InspectDhParams(d / "p9000.pem", big)) << big.error;
    EXPECT_EQ(big.primeBits, 9000);
    EXPECT_FALSE(big.validGroup);
    EXPECT_TRUE(big.groupCheckSkipped);
    EXPECT_EQ(big.warnings, std::vector<std::string>{kNotChecked});
}

// The check of a long prime that is no named group tests p and (p-1)/2 for primality: 30 s for ffdhe8192's prime
// with g = 5. Above 2048 bits only the groups the library knows by name are checked, which costs nothing.
TEST_F(InspectDhParamsTest, LongUnnamedPrimesAreNotChecked) {
    const TempDir& d = Dir();
    struct Case {
        const char* group;
        int bits;
    };
    const Case cases[] = {{"ffdhe3072", 3072}, {"ffdhe8192", 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const std::string named = d / (std::string(c.group) + "-named.pem");
        RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:" + std::string(c.group) + " -out " +
                   ShellQuote(named));
        const std::string name = std::string(c.group) + "-g5.pem";
        WriteDhParams(d, name, Asn1Integers(named)[0], "05");
        DhParamsInfo info;
        ASSERT_TRUE(InspectDhParams(d / name, info)) << info.error;
        EXPECT_EQ(info.primeBits, c.bits);
        EXPECT_EQ(info.g, "05");
        EXPECT_FALSE(info.isNamedGroup);
        EXPECT_FALSE(info.validGroup);
        EXPECT_TRUE(info.groupCheckSkipped);
        EXPECT_EQ(info.warnings, std::vector<std::string>{kNotChecked});
    }
}

// An encrypted key in the file whose decryption asks for unbounded work (a 2^31-1 PBKDF2 count) is never
// decrypted: the key readers, which would decrypt it, are passed over.
TEST_F(InspectDhParamsTest, CostlyEncryptedKeysAreNotDecrypted) {
    const TempDir& d = Dir();
    const std::string costly = certfix::CostlyKeyPem(certfix::Kdf::kPbkdf2, 2147483647, "pw");
    RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " + ShellQuote(d / "p2048.pem"));
    WriteTestFile(d / "params-then-key.pem", ReadTestFile(d / "p2048.pem") + costly);
    WriteTestFile(d / "key-only.pem", costly);
    const std::string refused = "Key not decrypted: " + (d / "key-only.pem") +
                                " asks for too much key-derivation work (PBKDF2 iteration count 2147483647 is above "
                                "the limit of 5000000).";
    struct Case {
        const char* file;
        const char* password;
        std::string result;
    };
    const Case cases[] = {
        {"params-then-key.pem", "pw", "ok: ffdhe2048 (RFC 7919)"},
        {"params-then-key.pem", "", "ok: ffdhe2048 (RFC 7919)"},
        {"key-only.pem", "pw", "failed: " + refused},
        {"key-only.pem", "", "failed: " + refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / '" + c.password + "'");
        std::snprintf(app.inspectPkcs8Password, sizeof app.inspectPkcs8Password, "%s", c.password);
        DhParamsInfo info;
        const bool ok = InspectDhParams(d / c.file, info);
        EXPECT_EQ(ok ? "ok: " + info.groupName : "failed: " + info.error, c.result);
    }
}

// Blocks each within the bound but over it together, bare or behind legacy layers, are refused before any is
// derived.
TEST_F(InspectDhParamsTest, BlocksOverTheBoundTogetherAreNotDecrypted) {
    const TempDir& d = Dir();
    const std::string half = certfix::RecostKeyPem(certfix::MlDsaKeyPem("pw"), certfix::Kdf::kPbkdf2, 2500000);
    const std::string layered = certfix::BehindLegacyLayer("ENCRYPTED PRIVATE KEY", certfix::PemKeyToDer(half), "pw");
    WriteTestFile(d / "three.pem", half + half + half);
    WriteTestFile(d / "three-layered.pem", layered + layered + layered);
    const std::string excess =
        " asks for too much key-derivation work (3 encrypted keys ask for 7500000 units in all, above the limit of "
        "5000000).";
    struct Case {
        const char* file;
        std::string result;
    };
    const Case cases[] = {
        {"three.pem", "failed: Key not decrypted: " + (d / "three.pem") + excess},
        {"three-layered.pem", "failed: Key not decrypted: " + (d / "three-layered.pem") + excess},
    };
    std::snprintf(app.inspectPkcs8Password, sizeof app.inspectPkcs8Password, "%s", "pw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const PassPhraseCount count;
        DhParamsInfo info;
        const bool ok = InspectDhParams(d / c.file, info);
        EXPECT_EQ(ok ? "ok: " + info.groupName : "failed: " + info.error, c.result);
        EXPECT_EQ(count.Given(), 0);
    }
}

// A file past the 8 MiB cap is not read at all (a 150 MB one took 36-70 s), even with parameters at its end.
TEST_F(InspectDhParamsTest, OversizedFileIsRefusedAtOnce) {
    const TempDir big;
    RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " + ShellQuote(big / "p.pem"));
    WriteOversizedFile(big / "big.pem", ReadTestFile(big / "p.pem"));
    DhParamsInfo info;
    EXPECT_FALSE(InspectDhParams(big / "big.pem", info));
    EXPECT_EQ(info.error, "Failed to open file: " + (big / "big.pem") + " is larger than the 8 MiB limit");
}

// Encrypted key blocks ahead of the parameters: the key readers must never ask the terminal for a pass phrase.
TEST_F(InspectDhParamsTest, EncryptedBlocksNeverPrompt) {
    const TempDir& d = Dir();
    RunOpenssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + ShellQuote(d / "rsa.pem"));
    RunOpenssl("pkey -in " + ShellQuote(d / "rsa.pem") + " -traditional -aes128 -passout pass:secret -out " +
               ShellQuote(d / "rsa-enc.pem"));
    RunOpenssl("genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out " + ShellQuote(d / "params.pem"));
    const std::string encrypted = ReadTestFile(d / "rsa-enc.pem");
    ASSERT_NE(encrypted.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
    WriteTestFile(d / "behind-keys.pem", encrypted + encrypted + ReadTestFile(d / "params.pem"));
    WriteTestFile(d / "keys-behind.pem", ReadTestFile(d / "params.pem") + encrypted);
    struct Case {
        const char* file;
        const char* password;
        std::string result;
    };
    // The parameter reader takes the first block only; the right pass phrase gives the RSA key, which has no p.
    const Case cases[] = {
        {"behind-keys.pem", "", "failed: " + std::string(kNotDh)},
        {"behind-keys.pem", "wrong", "failed: " + std::string(kNotDh)},
        {"behind-keys.pem", "secret", "ok: No prime (p) present in parameters."},
        {"keys-behind.pem", "", "ok: ffdhe2048 (RFC 7919)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / '" + c.password + "'");
        std::snprintf(app.inspectPkcs8Password, sizeof app.inspectPkcs8Password, "%s", c.password);
        std::string result;
        ASSERT_TRUE(RunWithSilentTerminal(
            [&] {
                DhParamsInfo info;
                if (!InspectDhParams(d / c.file, info)) return "failed: " + info.error;
                return "ok: " + (info.isNamedGroup ? info.groupName : info.warnings.at(0));
            },
            result))
            << "a reader waited for a pass phrase on the terminal";
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(InspectDhParamsTest, Failures) {
    const TempDir& d = Dir();
    WriteTestFile(d / "garbage.pem", "-----BEGIN DH PARAMETERS-----\nnot base64 at all\n-----END DH PARAMETERS-----\n");
    WriteTestFile(d / "text.pem", "just text\n");
    ASSERT_EQ(::mkfifo((d / "fifo.pem").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((d / "folder.pem").c_str(), 0700), 0);
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {d / "garbage.pem", kNotDh},
        {d / "text.pem", kNotDh},
        {d / "missing.pem", "Failed to open file"},
        {d / "fifo.pem", "Failed to open file"},  // would block in open(2)
        {d / "folder.pem", "Failed to open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DhParamsInfo info;
        info.warnings.push_back("left over");
        info.counter = 7;
        EXPECT_FALSE(InspectDhParams(c.path, info));
        EXPECT_FALSE(info.ok);
        EXPECT_EQ(info.error, c.error);
        EXPECT_TRUE(info.warnings.empty());
        EXPECT_EQ(info.counter, -1);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

}  // namespace
