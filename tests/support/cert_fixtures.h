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
// The EncryptedPrivateKeyInfo of a PEM such as CostlyKeyPem gives, as DER.
std::vector<unsigned char> PemKeyToDer(const std::string& pem);

}  // namespace certfix
