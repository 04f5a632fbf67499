#include "generation/cipher_list.h"

#include "settings/app_state.h"

// Only the two fixed entries until the provider enumeration is built.
void BuildCipherList() {
    app.cipherNames = {"Default", "None (cleartext)"};
    app.cipherNids = {0, -1};
}

void RebuildCipherComboItems() {
    app.cipherComboItems.clear();
    for (const std::string& name : app.cipherNames) app.cipherComboItems.push_back(name.c_str());
}
