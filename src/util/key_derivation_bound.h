// A bound on the key-derivation work an encrypted private key may ask for, checked before any derivation runs:
// the library derives the key before it can tell a wrong password, so a crafted count would hold the window
// or a worker for minutes.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "util/ossl_ptr.h"

// Largest key-derivation work one decryption may run, in HMAC-SHA256 iterations for one output block (PBKDF2
// under PBES2, and the PKCS#5 v1 and PKCS#12 PBE algorithms): about 1.5 s on this kind of machine, whatever the
// function. Each iteration is weighed by its function's cost and, for PBKDF2, the blocks of the cipher's key:
// 5,000,000 iterations of hmacWithSHA256 for AES-256, 2,500,000 of hmacWithSHA1 or hmacWithSHA512, 1,250,000 of
// hmacWithSHA512-224. openssl writes 2048 by default; 600,000 still load.
constexpr int64_t kMaxKeyDerivationWork = 5000000;
// Largest scrypt N * r * p: eight times openssl's default (N 16384, r 8, p 1).
constexpr uint64_t kMaxScryptWork = uint64_t{1} << 20;

// Why decrypting under alg would pass the bound ("PBKDF2 iteration count 2147483647 is above the limit of
// 5000000", with " for hmacWithSHA512-224 and a 32-byte key" and that pair's lower limit when an iteration costs
// more than one unit); empty when it stays within it or names no derivation the library runs.
std::string KeyDerivationExcess(const X509_ALGOR* alg);

// The same for one read of bytes, which may try every encrypted private key in them: the bytes as one DER
// EncryptedPrivateKeyInfo, and the contents of each PEM block whatever its label (a legacy "Proc-Type:
// 4,ENCRYPTED" layer, which costs one digest, is opened with password first, as the readers would). Empty when
// each stays within the bound and all of them together do too ("3 encrypted keys ask for 7500000 units in all,
// above the limit of 5000000", or the same for their scrypt N * r * p).
std::string KeyDerivationExcess(const unsigned char* data, std::size_t size, const char* password);

// The work decrypting under alg derives its key with, in the units of kMaxKeyDerivationWork: the iteration count
// times its weight, or for scrypt N * r * p (one unit costs about one iteration); 0 when alg names no derivation
// the library runs, INT64_MAX when a parameter is too large to read.
int64_t KeyDerivationWork(const X509_ALGOR* alg);

// The same for one PKCS#12 MAC check: its key is derived with the MAC's digest for one digest-sized block, each
// iteration weighed as an HMAC iteration with that digest is (a digest not named there as the dearest); INT64_MAX
// for a count too large to read.
int64_t Pkcs12MacWork(const X509_ALGOR* digest, const ASN1_INTEGER* iter);
// Why that check would pass budget units ("MAC iteration count 9000000 is above the limit of 2500000 for
// SHA3-256"); empty when it stays within them.
std::string Pkcs12MacExcess(const X509_ALGOR* digest, const ASN1_INTEGER* iter, int64_t budget);

// "Key not decrypted: PATH asks for too much key-derivation work (EXCESS)."
std::string DescribeCostlyKey(const std::string& path, const std::string& excess);
