// The cipher behind a "PKCS#8 PBE Cipher" choice, and whether a cipher can protect the key files.
#pragma once

typedef struct evp_cipher_st EVP_CIPHER;
struct AppState;

struct Pkcs8CipherLookup {
    const EVP_CIPHER* cipher = nullptr;  // library-owned
    bool found = false;                  // false: the name has no cipher that OpenSSL 3.0 can fetch
};

// nid < 0: no encryption ("None (cleartext)"); 0: AES-256-CBC ("Default"); otherwise by short name.
Pkcs8CipherLookup LookupPkcs8Cipher(int nid);

// A pick of the list at index: pkcs8Cipher, pkcs8CipherNid and pkcs8EvpCipher. A cipher that cannot be
// fetched keeps the previous pkcs8EvpCipher (a null there would write the key in the clear).
void SelectPkcs8Cipher(AppState& state, int index);

// Traditional ("legacy") PEM encryption works with CBC, CFB and OFB ciphers only: PEM's DEK-Info carries
// one IV and no tag, so AEAD, CTR, ECB, XTS and stream ciphers do not read back with their password.
bool CipherSuitsTraditionalPem(const EVP_CIPHER* cipher);
