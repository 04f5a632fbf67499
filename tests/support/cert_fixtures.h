#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Certificates and keys made with the openssl command-line tool, the tests' independent oracle.
namespace certfix {

// OpensslOrThrow (support/oracle.h): the output, or std::runtime_error with the command and its output.
std::string RunOpenssl(const std::string& args);

// Key files: "rsa" (2048 bits), "ec384" (secp384r1), "ed25519".
void MakeKey(const std::string& path, const std::string& type);

// A self-signed certificate over keyPath, PEM; extraArgs go to `openssl req -x509` (subject, digest,
// -sigopt, -addext, -config ...). Valid for 30 days from now.
void MakeSelfSigned(const std::string& certPath, const std::string& keyPath, const std::string& subject,
                    const std::string& extraArgs = "");

// The PEM certificate at pemPath as DER bytes, converted by openssl.
std::vector<unsigned char> ToDer(const std::string& pemPath, const std::string& derPath);

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Key-derivation functions of an encrypted PKCS#8 key, as `openssl pkcs8 -topk8` writes them.
enum class Kdf {
    kPbkdf2,  // -v2 aes-256-cbc
    kScrypt,  // -scrypt (N 16384, r 8, p 1)
    kPbe,     // -v1 PBE-SHA1-3DES (the PKCS#12 PBE)
};
// A fresh P-256 key as encrypted PKCS#8 PEM made by openssl under password with a cheap cost, then the cost
// re-encoded to value (the PBKDF2 or PBE iteration count, or scrypt's p) with nothing derived: a file that
// asks for any amount of work without costing it to make.
// scheme, when given, replaces the PBKDF2 or PBE scheme ("-v2 aes-256-cbc -v2prf hmacWithSHA512-224",
// "-v1 PBE-MD5-DES").
std::string CostlyKeyPem(Kdf kdf, int64_t value, const std::string& password, const std::string& scheme = "");
// pem, an encrypted PKCS#8 key of kdf's kind, with its cost re-encoded to value as above.
std::string RecostKeyPem(const std::string& pem, Kdf kdf, int64_t value);
// der in a PEM block with label behind a legacy "Proc-Type: 4,ENCRYPTED" layer (AES-128-CBC) under layerPassword,
// which openssl's key readers open before they decode what it holds.
std::string BehindLegacyLayer(const std::string& label, const std::vector<unsigned char>& der,
                              const std::string& layerPassword);
// The EncryptedPrivateKeyInfo of a PEM such as CostlyKeyPem gives, as DER.
std::vector<unsigned char> PemKeyToDer(const std::string& pem);

// An encrypted PKCS#8 key sealed by hand the way `openssl pkcs8 -topk8 -v2 aes-256-cbc` seals one (PBES2,
// PBKDF2 at 2048 iterations, AES-256-CBC), so that any part of it may be one OpenSSL 3.0 does not know.
struct SealedKey {
    std::vector<unsigned char> privateKeyInfo;  // the plaintext, DER
    int prf = 0;  // PBKDF2's function when set (NID; else hmacWithSHA256), derived with prfDigest
    std::string prfDigest = "SHA256";
    std::string scheme;  // when set, the OID put in place of PBES2 once sealed
    std::string cipher;  // when set, the OID put in place of AES-256-CBC once sealed
};
std::string SealedKeyPem(const SealedKey& key, const std::string& password);
// The PrivateKeyInfo DER of a fresh P-256 key made by openssl.
std::vector<unsigned char> EcPrivateKeyInfo();
// A PrivateKeyInfo of the algorithm OID (with a curve OID as its parameter when curve is set) holding body.
std::vector<unsigned char> PrivateKeyInfo(const std::string& algorithm, const std::string& curve,
                                          const std::vector<unsigned char>& body);
// Keys sealed so under password that OpenSSL 3.0 cannot open with it: PBKDF2 with hmac-sha3-256, a function it
// cannot run, and an ML-DSA-44 key, an algorithm it does not know (as a newer library writes one).
std::string Sha3PrfKeyPem(const std::string& password);
std::string MlDsaKeyPem(const std::string& password);
// A fresh Ed25519 key as an RFC 5958 v2 OneAsymmetricKey with its public key, as other tools write one.
std::vector<unsigned char> Ed25519OneAsymmetricKeyV2();
// The DER SEQUENCE with one more element (a NULL) at its end.
std::vector<unsigned char> WithExtraElement(const std::vector<unsigned char>& sequence);

}  // namespace certfix
