#include "generation/cipher_list.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cctype>
#include <set>

#include "generation/oracle.h"
#include "util/text.h"

namespace {

TEST(CipherListTest, FixedEntriesThenWhatTheProvidersOffer) {
    ERR_clear_error();
    BuildCipherList();
    RebuildCipherComboItems();
    // OBJ_txt2nid of names the object table lacks must not leave errors behind.
    EXPECT_EQ(ERR_peek_error(), 0u);

    ASSERT_GT(app.cipherNames.size(), 2u);
    ASSERT_EQ(app.cipherNids.size(), app.cipherNames.size());
    EXPECT_EQ(app.cipherNames[0], "Default");
    EXPECT_EQ(app.cipherNids[0], 0);
    EXPECT_EQ(app.cipherNames[1], "None (cleartext)");
    EXPECT_EQ(app.cipherNids[1], -1);

    ASSERT_EQ(app.cipherComboItems.size(), app.cipherNames.size());
    for (std::size_t i = 0; i < app.cipherNames.size(); ++i)
        EXPECT_EQ(app.cipherComboItems[i], app.cipherNames[i].c_str()) << i;

    // Lines like "{ 2.16.840.1.101.3.4.1.2, aes-128-cbc, AES128 } @ default" or "AES-128-CBC-CTS @ default".
    std::set<std::string> known;
    std::string token;
    for (char ch : ToLower(OpensslOut("list -cipher-algorithms -provider default -provider legacy")) + "\n") {
        if (std::isspace(static_cast<unsigned char>(ch)) || ch == ',' || ch == '{' || ch == '}') {
            if (!token.empty()) known.insert(token);
            token.clear();
        } else {
            token += ch;
        }
    }
    bool sawLegacy = false;
    for (std::size_t i = 2; i < app.cipherNames.size(); ++i) {
        const std::string name = ToLower(app.cipherNames[i]);
        EXPECT_EQ(known.count(name), 1u) << name;
        sawLegacy = sawLegacy || name == "bf-cbc";
    }
    EXPECT_TRUE(sawLegacy) << "the legacy provider's ciphers are listed";
}

TEST(CipherListTest, Pkcs8CipherOfANid) {
    BuildCipherList();
    EXPECT_EQ(CipherForPkcs8Nid(-1), nullptr);
    EXPECT_EQ(CipherForPkcs8Nid(0), EVP_aes_256_cbc());
    // A provided name without an object-table entry has NID 0 and so means "Default".
    bool found = false;
    for (std::size_t i = 0; i < app.cipherNames.size(); ++i) {
        if (app.cipherNames[i] != "AES-128-CBC-CTS") continue;
        found = true;
        EXPECT_EQ(app.cipherNids[i], 0);
        EXPECT_EQ(CipherForPkcs8Nid(app.cipherNids[i]), EVP_aes_256_cbc());
    }
    EXPECT_TRUE(found);
    const EVP_CIPHER* aes128 = CipherForPkcs8Nid(OBJ_txt2nid("AES-128-CBC"));
    ASSERT_NE(aes128, nullptr);
    EXPECT_EQ(EVP_CIPHER_get_nid(aes128), NID_aes_128_cbc);
}

}  // namespace
