// The cipher choices of the three cipher combos: "Default", "None (cleartext)", then every cipher the
// loaded providers offer, with a parallel list of NIDs.
#pragma once

#include <openssl/evp.h>

// Fills cipherNames/cipherNids from the loaded providers, after "Default" and "None (cleartext)".
void BuildCipherList();
// Points cipherComboItems at the current names, for the list widgets.
void RebuildCipherComboItems();
// EVP_CIPHER_do_all_provided callback: appends the cipher's name to the std::vector<std::string> in list.
void CollectCipherName(EVP_CIPHER* cipher, void* list);
// The PKCS#8 cipher of a list NID: null (unencrypted) for a negative NID, AES-256-CBC for 0, else the
// cipher of the NID's short name, null when the library has none under that name.
const EVP_CIPHER* CipherForPkcs8Nid(int nid);
