/*
 * Builds the cipher table shared through app: provider cipher names with parallel NIDs, headed by
 * two fixed entries. RebuildCipherComboItems must run after BuildCipherList, because its pointers
 * borrow from cipherNames. CipherForPkcs8Nid maps a chosen NID back to a cipher.
 */
#include "generation/cipher_list.h"

#include <openssl/objects.h>

#include <string>
#include <vector>

#include "settings/app_state.h"
#include "util/openssl_errors.h"

void CollectCipherName(EVP_CIPHER* cipher, void* list) {
    const char* name = EVP_CIPHER_get0_name(cipher);
    static_cast<std::vector<std::string>*>(list)->push_back(name ? name : "<unknown>");
}

void BuildCipherList() {
    app.cipherNames.clear();
    app.cipherNids.clear();
    // A null library context lists the ciphers of the default context's loaded providers.
    EVP_CIPHER_do_all_provided(nullptr, CollectCipherName, &app.cipherNames);
    {
        // Names the object table lacks queue "unknown object name"; they must not reach later messages.
        ScopedErrMark mark;
        for (const std::string& name : app.cipherNames) app.cipherNids.push_back(OBJ_txt2nid(name.c_str()));
    }
    // Inserted at the front in reverse, so the final order is "Default" (0), "None (cleartext)"
    // (-1), then the provider ciphers, and both lists stay index-aligned.
    app.cipherNames.insert(app.cipherNames.begin(), "None (cleartext)");
    app.cipherNids.insert(app.cipherNids.begin(), -1);
    app.cipherNames.insert(app.cipherNames.begin(), "Default");
    app.cipherNids.insert(app.cipherNids.begin(), 0);
}

void RebuildCipherComboItems() {
    app.cipherComboItems.clear();
    app.cipherComboItems.reserve(app.cipherNames.size());
    // These c_str pointers stay valid only until cipherNames changes again.
    for (const std::string& name : app.cipherNames) app.cipherComboItems.push_back(name.c_str());
}

const EVP_CIPHER* CipherForPkcs8Nid(int nid) {
    if (nid < 0) return nullptr;
    if (nid == 0) return EVP_aes_256_cbc();
    const char* sn = OBJ_nid2sn(nid);
    return sn ? EVP_get_cipherbyname(sn) : nullptr;
}
