// PKCS#12 (PFX) inspection into Pkcs12Info: version, MAC, and the certificate and key bags of every safe. A pure
// worker: it never sets the status line; a failure goes to err and the record's error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/ossl_ptr.h"

// Declared for the view; no inspection fills it.
struct Pkcs12AuthSafe {
    bool encrypted = false;
    std::string encryptionAlgorithm;
    std::string kdfAlgorithm;
    std::string prfAlgorithm;
    std::string salt;
    int32_t iterations = 0;
};

struct Pkcs12CertEntry {
    std::string subject;  // one-line "/CN=..." form, at most 255 characters
    std::string issuer;
    std::string serial;  // upper-case hex
    std::string pem;
    std::string sha256Fingerprint;  // "AB:CD:..."
    // Not filled by the inspection.
    std::string sha1Thumbprint;
    std::string sha256Thumbprint;
    std::string signatureAlgorithm;
    std::string publicKeyAlgorithm;
    int32_t publicKeyBits = 0;
    std::string notBefore;
    std::string notAfter;
    std::vector<std::string> subjectAltNames;
    std::vector<std::string> keyUsage;
    std::vector<std::string> extendedKeyUsage;
    // Bag attributes.
    std::string friendlyName;  // UTF-8
    std::string localKeyId;    // "AB:CD:..."
};

struct Pkcs12KeyEntry {
    std::string pem;  // unencrypted PKCS#8; empty when the key was not decrypted
    bool encrypted = false;
    std::string encryptionAlgorithm;  // dotted OIDs from here to prfAlgorithm
    std::string cipher;
    std::string kdfAlgorithm;
    std::string prfAlgorithm;  // empty for PBKDF2's default HMAC-SHA1
    std::string salt;          // "AB:CD:..."
    std::string iv;
    int32_t iterations = 0;
    // Not filled by the inspection.
    std::string keyAlgorithm;
    int32_t keyBits = 0;
    // Bag attributes.
    std::string friendlyName;
    std::string localKeyId;
};

// Declared for the view; no inspection fills them.
struct Pkcs12CrlEntry {
    std::string issuer;
    std::string pem;
    std::string fingerprint;
};
struct Pkcs12SecretBag {
    std::string typeOid;
    std::vector<unsigned char> data;
};

// The current PKCS#12 record (owned by app.inspectedPkcs12).
struct Pkcs12Info {
    int32_t version = -1;
    int32_t authSafeCount = 0;
    std::vector<Pkcs12AuthSafe> authSafes;
    std::string macAlgorithm;  // dotted OID of the MAC's digest
    std::string mac;           // "AB:CD:..."
    bool macValid = false;
    // A MAC was found and checked with every password tried (false: none, or a try too costly to run).
    bool macChecked = false;
    // "MAC not checked: REASON" when a try that could have verified the MAC was skipped and none that ran did.
    std::string macNotChecked;
    int32_t macIterations = 0;
    std::vector<std::string> warnings;
    std::string error;
    std::vector<Pkcs12CertEntry> certificates;
    std::vector<Pkcs12KeyEntry> keys;
    std::vector<Pkcs12CrlEntry> crls;
    std::vector<Pkcs12SecretBag> secretBags;
    std::map<int, std::vector<std::vector<unsigned char>>> otherBags;  // bag NID -> DER of each bag
};

// Key-derivation work one inspection runs at most, in the weighed units of util/key_derivation_bound.h (every
// MAC check and every decryption, each password tried, together): a crafted count would otherwise hold the
// window for minutes.
constexpr int64_t kMaxPkcs12Iterations = 10000000;

// What DecodePkcs12Bags needs of the inspection running it.
struct Pkcs12BagContext {
    Pkcs12Info* info = nullptr;
    const char* password = nullptr;  // may be null: the empty password of PKCS12_create(NULL, ...)
    int passwordLength = 0;
    // An empty field on a file whose MAC told nothing (none, or a try skipped): "" first, then null.
    bool alsoTryNullPassword = false;
    int64_t* iterationsRun = nullptr;  // running total against kMaxPkcs12Iterations
};

// Reads the DER PKCS#12 file at path with password (never null; "" is the empty field) into info, reset first,
// and clears err. False on "Failed to open .pfx file.", "Invalid or corrupt PKCS#12 file." or "Failed to unpack
// PKCS#12 authsafes." (in err and info.error; the fields read before stay). The error queue is empty after.
bool InspectPkcs12(const std::string& path, const char* password, Pkcs12Info& info, std::string& err);

// Appends the certificate and key entries of one safe's bags to context.info; takes the list and frees it.
void DecodePkcs12Bags(Pkcs12BagContext& context, SafeBagStackPtr bags);
