// The request, private-key and public-key inspectors never ask for a pass phrase on the terminal, and never
// wait on a FIFO: each runs in a child whose terminal nobody answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "inspect/csr_inspect.h"
#include "inspect/key_info.h"
#include "inspect/privkey_inspect.h"
#include "inspect/pubkey_inspect.h"
#include "settings/app_state.h"
#include "support/silent_terminal.h"
#include "support/temp_dir.h"

namespace {

std::string Block(const std::string& label) {
    return "-----BEGIN " + label +
           "-----\nProc-Type: 4,ENCRYPTED\n"
           "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n"
           "MIIBszCCAVmgAwIBAgIUQkJCQkJCQkJCQkJCQkJCQkJCQkIwCgYIKoZIzj0EAwIw\n-----END " +
           label + "-----\n";
}

TEST(InspectNoPrompt, EncryptedBlocksAndFifos) {
    TempDir dir;
    WriteTestFile(dir / "req.csr", Block("CERTIFICATE REQUEST"));
    WriteTestFile(dir / "rsa.key", Block("RSA PRIVATE KEY"));
    WriteTestFile(dir / "any.key", Block("PRIVATE KEY"));
    WriteTestFile(dir / "pub.pub", Block("PUBLIC KEY"));
    ASSERT_EQ(::mkfifo((dir / "x.key").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "x.csr").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "x.pub").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<std::string()> run;
        std::string expected;
    };
    auto csr = [&](const std::string& file) {
        return [&dir, file] {
            InspectCsr((dir / file).c_str());
            return app.inspectedCsr ? app.inspectedCsr->error : std::string("no record");
        };
    };
    auto key = [&](const std::string& file) {
        return [&dir, file] {
            InspectPrivateKey(dir / file, "");
            return app.inspectedKey ? app.inspectedKey->error.substr(0, 28) : std::string("no record");
        };
    };
    auto pub = [&](const std::string& file) {
        return [&dir, file] {
            KeyInfo info;
            InspectPublicKey(dir / file, info);
            return info.error;
        };
    };
    const Case cases[] = {
        {"request", csr("req.csr"), "Unrecognized or invalid CSR: " + (dir / "req.csr")},
        {"request FIFO", csr("x.csr"), "Failed to open CSR: " + (dir / "x.csr")},
        {"traditional key", key("rsa.key"), "Wrong password, or the key i"},
        {"PKCS#8 key", key("any.key"), "Wrong password, or the key i"},
        {"key FIFO", key("x.key"), "Failed to read or empty file"},
        {"public key", pub("pub.pub"), "Not a valid public key or unsupported format."},
        {"public key FIFO", pub("x.pub"), "File is empty or failed to read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result;
        ASSERT_TRUE(RunWithSilentTerminal(c.run, result)) << "the read waited on the terminal or the FIFO";
        EXPECT_EQ(result, c.expected);
    }
}

}  // namespace
