// Serial numbers and the signature digest of every certificate the system issues.
// Pure: sets err only, never the status line.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The built-in digest of selectedHashAlgo (SHA-512 for any value outside 0-7); never freed.
const EVP_MD* GetSelectedDigest();
// Null for an Ed25519/Ed448 signing key (they sign without a separate digest), else GetSelectedDigest().
const EVP_MD* SigningDigestFor(const EVP_PKEY* key);

// The built-in digest of a hashAlgo value (SHA-512 for any value outside 0-7); never freed.
const EVP_MD* DigestForHashAlgo(int hashAlgo);
// OpenSSL 3.0 signs, but cannot verify, DSA with SHA-384, SHA-512 or a SHA3 digest and ECDSA with a SHA3
// digest. For such a key and digest: the one-line refusal that names the key type and the digests that work;
// "" for every other pair (a null key or digest included).
std::string UnverifiableSignatureRefusal(const EVP_PKEY* key, const EVP_MD* md);
// The same for a key of keyType (KeyType) signing with hashAlgo, as the form selects them.
std::string UnverifiableSignatureRefusal(int keyType, int hashAlgo);

// A random positive serial of length bytes (0 means 16, at most 20). err may be null.
bool SetRandomSerial(X509* cert, std::size_t length, std::string* err);
// The serial rule for every issuer: a typed serial text (decimal, 0x hex, leading-0 octal) or, when the
// text is empty, a random 16-byte serial. A text that is not wholly such a number, is zero or exceeds
// 64 bits fails with "Invalid serial number: " + text.
bool ApplySerialNumber(X509* cert, const std::string& serialText, std::string& err);
// The parsing half of ApplySerialNumber.
bool ParseSerialText(const std::string& text, uint64_t& value);
// ApplySerialNumber's refusal of serialText, without a certificate: a run checks the typed serial with its other
// inputs, before its first file. True for an empty text (a random serial).
bool CheckSerialText(const std::string& serialText, std::string& err);
