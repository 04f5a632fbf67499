/*
 * Turns a cipher choice's NID into a library cipher, stores a list pick in AppState, and tells
 * whether a cipher fits traditional PEM key encryption. SelectPkcs8Cipher goes through
 * LookupPkcs8Cipher, so both read a negative NID as no cipher and zero as AES-256-CBC.
 */
#include "generation/pkcs8_cipher.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "settings/app_state.h"
#include "util/openssl_errors.h"

Pkcs8CipherLookup LookupPkcs8Cipher(int nid) {
    Pkcs8CipherLookup out;
    if (nid < 0) {
        out.found = true;
        return out;
    }
    if (nid == 0) {
        out.cipher = EVP_aes_256_cbc();
        out.found = true;
        return out;
    }
    ScopedErrMark mark;  // a name that does not resolve is an expected outcome, not an error to report
    const char* name = OBJ_nid2sn(nid);
    // An unknown NID has no short name, so no fetch is tried and found stays false.
    out.cipher = name != nullptr ? EVP_get_cipherbyname(name) : nullptr;
    out.found = out.cipher != nullptr;
    return out;
}

void SelectPkcs8Cipher(AppState& state, int index) {
    if (index < 0 || index >= static_cast<int>(state.cipherNids.size())) return;
    state.pkcs8Cipher = index;
    state.pkcs8CipherNid = state.cipherNids[static_cast<std::size_t>(index)];
    const Pkcs8CipherLookup lookup = LookupPkcs8Cipher(state.pkcs8CipherNid);
    if (lookup.found) state.pkcs8EvpCipher = lookup.cipher;
}

bool CipherSuitsTraditionalPem(const EVP_CIPHER* cipher) {
    if (cipher == nullptr) return false;
    // A cipher flagged AEAD is refused whatever mode it reports, so the switch only judges the
    // others.
    if (EVP_CIPHER_get_flags(cipher) & EVP_CIPH_FLAG_AEAD_CIPHER) return false;
    switch (EVP_CIPHER_get_mode(cipher)) {
        case EVP_CIPH_CBC_MODE:
        case EVP_CIPH_CFB_MODE:
        case EVP_CIPH_OFB_MODE:
            return true;
        default:
            return false;
    }
}
