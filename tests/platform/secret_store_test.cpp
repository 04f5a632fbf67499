// The per-user secret store and the remembered-password texts over it, each test with its own key folder.
#include "platform/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/remembered_passwords.h"
#include "support/ca_fixtures.h"
#include "support/child_process.h"
#include "support/profile_fixtures.h"

namespace fs = std::filesystem;

namespace {

const unsigned char kEntropy[] = "Certavo-profile-secret-v1";

std::vector<unsigned char> Protect(const std::string& secret, const unsigned char* entropy = kEntropy,
                                   std::size_t entropySize = sizeof kEntropy) {
    std::vector<unsigned char> blob;
    // EXPECT_TRUE only records a failure, so a failed protection still returns whatever blob holds
    // and the calling test carries on.
    EXPECT_TRUE(ProtectSecret(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), entropy,
                              entropySize, blob));
    return blob;
}

std::string Unprotect(const std::vector<unsigned char>& blob) {
    std::vector<unsigned char> plain;
    // "<refused>" is a sentinel that none of the secrets used here can equal, so a refusal and a
    // wrong plaintext fail differently.
    if (!UnprotectSecret(blob, kEntropy, sizeof kEntropy, plain)) return "<refused>";
    return std::string(plain.begin(), plain.end());
}

TEST(SecretStore, KeyPathFollowsXdgThenHome) {
    TempDir home;
    const std::string homeDir = home.path();
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // A trailing slash on XDG_CONFIG_HOME is dropped. An unset, relative or empty value falls back
    // to HOME plus ".config".
    const Case cases[] = {
        {"/xdg/config", homeDir.c_str(), "/xdg/config/certavo/secret.key"},
        {"/xdg/config/", homeDir.c_str(), "/xdg/config/certavo/secret.key"},
        {nullptr, homeDir.c_str(), homeDir + "/.config/certavo/secret.key"},
        {"relative/config", homeDir.c_str(), homeDir + "/.config/certavo/secret.key"},
        {"", homeDir.c_str(), homeDir + "/.config/certavo/secret.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv homeEnv("HOME", c.home);
        EXPECT_EQ(SecretKeyPath(), c.expected);
    }
    // Without HOME the password database names the home folder; never the working folder.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // With HOME unset the home folder depends on the account running the test, so only an absolute
    // path and the fixed tail are checked.
    ScopedEnv noHome("HOME", nullptr);
    const std::string path = SecretKeyPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    const std::string tail = "/.config/certavo/secret.key";
    ASSERT_GT(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
}

TEST(SecretStore, FirstProtectionCreatesOwnerOnlyKey) {
    ScopedSecretStore store;
    EXPECT_FALSE(fs::exists(store.keyPath()));
    std::vector<unsigned char> plain;
    // Forty 0x01 bytes start with the version byte, yet unprotecting must fail because no key
    // exists, and it must not create one.
    EXPECT_FALSE(UnprotectSecret(std::vector<unsigned char>(40, 1), kEntropy, sizeof kEntropy, plain));
    EXPECT_FALSE(fs::exists(store.keyPath())) << "only protection creates the key";

    const std::vector<unsigned char> blob = Protect("secret");
    EXPECT_EQ(ca_test::FileMode(store.keyPath()), 0600u);
    EXPECT_EQ(ca_test::FileMode(store.configHome()), 0700u);
    EXPECT_EQ(ca_test::FileMode(store.configHome() + "/certavo"), 0700u);
    EXPECT_EQ(fs::file_size(store.keyPath()), 32u);
    // The blob is one version byte, a 12-byte nonce, a ciphertext as long as the plaintext
    // ("secret" gives 6) and a 16-byte tag: 35 bytes.
    ASSERT_EQ(blob.size(), 1 + 12 + 6 + 16u);
    EXPECT_EQ(blob[0], 0x01);
    EXPECT_EQ(Unprotect(blob), "secret");
    // No temporary file is left beside the key.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.configHome() + "/certavo"), fs::directory_iterator{}), 1);
}

// A process killed while it creates the key leaves no copy of a key behind, however often it happens.
TEST(SecretStore, KilledKeyCreationLeavesNoPileOfKeys) {
    ScopedSecretStore store;
    Protect("first");
    const std::string folder = store.configHome() + "/certavo";
    const auto others = [&] {
        std::size_t n = 0;
        // Counts every entry in the folder except the key itself, such as a half-written temporary
        // file.
        for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename() != "secret.key";
        return n;
    };
    // Each run deletes the key first, so every killed writer was in the middle of creating a new
    // one. After each kill at most one stray entry may remain.
    KillWriterAtRandomMoments(
        40, 3000,
        [&] {
            ::unlink(store.keyPath().c_str());
            std::vector<unsigned char> blob;
            const unsigned char byte = 0;
            ProtectSecret(&byte, 1, kEntropy, sizeof kEntropy, blob);
        },
        [&] { EXPECT_LE(others(), 1u); });
    ::unlink(store.keyPath().c_str());
    const std::vector<unsigned char> blob = Protect("again");
    EXPECT_EQ(Unprotect(blob), "again");
    // A creation that completes leaves no stray entry behind, including one left by an earlier
    // kill.
    EXPECT_EQ(others(), 0u);
}

TEST(SecretStore, TamperedBlobOtherEntropyOrOtherKeyRefused) {
    ScopedSecretStore store;
    const std::vector<unsigned char> blob = Protect("tamper me");
    ASSERT_EQ(Unprotect(blob), "tamper me");
    struct Flip {
        const char* what;
        std::size_t index;
    };
    // For the 9-byte "tamper me" the blob is 38 bytes. Index 0 is the version, 5 lies in the nonce
    // (bytes 1 to 12), 14 lies in the ciphertext (bytes 13 to 21), and the last index lies in the
    // tag.
    const Flip flips[] = {{"version", 0}, {"nonce", 5}, {"ciphertext", 14}, {"tag", blob.size() - 1}};
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.what);
        std::vector<unsigned char> bad = blob;
        bad[f.index] ^= 0x01;
        EXPECT_EQ(Unprotect(bad), "<refused>");
    }
    // 28 bytes is one less than version, nonce and tag together (1 + 12 + 16 = 29), so it is
    // shorter than even an empty secret's blob.
    std::vector<unsigned char> shortBlob(blob.begin(), blob.begin() + 28);
    EXPECT_EQ(Unprotect(shortBlob), "<refused>");

    const unsigned char otherEntropy[] = "Certavo-profile-secret-v2";
    EXPECT_EQ(Unprotect(Protect("tamper me", otherEntropy, sizeof otherEntropy)), "<refused>");
    // Same text without its NUL is other entropy too.
    EXPECT_EQ(Unprotect(Protect("tamper me", kEntropy, sizeof kEntropy - 1)), "<refused>");

    // Once a second store is in scope, the first key no longer applies and the earlier blob must
    // be refused.
    ScopedSecretStore otherStore;
    EXPECT_EQ(Unprotect(blob), "<refused>");
}

TEST(SecretStore, UnsafeKeyFileRefused) {
    struct Case {
        const char* what;
        void (*spoil)(const std::string& key);
    };
    const Case cases[] = {
        {"group-readable", [](const std::string& key) { ::chmod(key.c_str(), 0640); }},
        {"other-readable", [](const std::string& key) { ::chmod(key.c_str(), 0604); }},
        {"short", [](const std::string& key) { ASSERT_EQ(::truncate(key.c_str(), 31), 0); }},
        {"symlink",
         [](const std::string& key) {
             const std::string real = key + ".real";
             fs::rename(key, real);
             fs::create_symlink(real, key);
         }},
        {"folder",
         [](const std::string& key) {
             fs::remove(key);
             fs::create_directory(key);
         }},
        {"foreign-owned", [](const std::string& key) { ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can chown a file to another user, so this case is skipped for other users.
        if (std::string(c.what) == "foreign-owned" && ::getuid() != 0) continue;  // only root can give a file away
        ScopedSecretStore store;
        const std::vector<unsigned char> blob = Protect("pw");
        c.spoil(store.keyPath());
        EXPECT_EQ(Unprotect(blob), "<refused>");
        std::vector<unsigned char> again;
        // After a key is refused, protecting must also fail rather than overwrite the key, which
        // would lose every secret sealed under it.
        EXPECT_FALSE(ProtectSecret(reinterpret_cast<const unsigned char*>("pw"), 2, kEntropy, sizeof kEntropy, again))
            << "a refused key is never replaced";
    }
}

// ---- remembered passwords over the store ----

TEST(RememberedPasswords, EachProtectionDiffersAndUnprotects) {
    ScopedSecretStore store;
    // Each "é" adds 2 bytes while the size is below 253, so the loop stops at 254 and the "x"
    // makes 255, a multi-byte text at the size limit used here.
    std::string password;
    while (password.size() < 253) password += "\xC3\xA9";  // é
    password += "x";
    ASSERT_EQ(password.size(), 255u);
    const std::string first = ProtectPassword(password);
    const std::string second = ProtectPassword(password);
    ASSERT_FALSE(first.empty());
    // Two protections of one password differ, which shows that each call uses a fresh nonce.
    EXPECT_NE(first, second);
    // The text has no line breaks, so it can be stored as a single value.
    EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(UnprotectPassword(first), password);
    EXPECT_EQ(UnprotectPassword(second), password);
    // An empty password maps to empty text instead of being sealed.
    EXPECT_EQ(ProtectPassword(""), "");
}

TEST(RememberedPasswords, EmptyOrMalformedTextNeverTouchesTheStore) {
    ScopedSecretStore store;
    // "QUJD" is valid base64 but decodes to only three bytes, which is far below the 29-byte
    // minimum blob.
    for (const char* text : {"", "not base64!", "QUJD"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(UnprotectPassword(text), "");
    }
    // Because no key file appears, empty or malformed texts are rejected before the store is
    // opened.
    EXPECT_FALSE(fs::exists(store.keyPath()));
}

TEST(RememberedPasswords, DecoderRules) {
    ScopedSecretStore store;
    // "pw" gives a 31-byte blob, so its text ends in "==".
    const std::string text = ProtectPassword("pw");
    // "pw" seals to 1 + 12 + 2 + 16 = 31 bytes. Since 31 mod 3 is 1, the base64 text ends in two
    // padding characters.
    ASSERT_EQ(text.substr(text.size() - 2), "==");
    const std::string body = text.substr(0, text.size() - 2);
    struct Case {
        const char* what;
        std::string input;
        const char* expected;
    };
    // The decoder skips only CR and LF, and accepts padding that is full, partial or missing. It
    // rejects other whitespace, the URL-safe characters, bytes above 0x7F, more than two padding
    // characters, and any data after padding.
    const Case cases[] = {
        {"as written", text, "pw"},
        {"CR LF inside", text.substr(0, 10) + "\r\n" + text.substr(10), "pw"},
        {"LF at the end", text + "\n", "pw"},
        {"no padding", body, "pw"},
        {"one padding", body + "=", "pw"},
        {"blank", text.substr(0, 10) + " " + text.substr(10), ""},
        {"tab", text.substr(0, 10) + "\t" + text.substr(10), ""},
        {"dash", text.substr(0, 10) + "-" + text.substr(10), ""},
        {"underscore", text.substr(0, 10) + "_" + text.substr(10), ""},
        {"byte 0x80", text.substr(0, 10) + "\x80" + text.substr(10), ""},
        {"three padding", body + "===", ""},
        {"padding appended", text + "===", ""},
        {"letter after padding", text + "A", ""},
        {"letter between padding", body + "=A=", ""},
        {"only padding", "==", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UnprotectPassword(c.input), c.expected);
    }
}

}  // namespace
