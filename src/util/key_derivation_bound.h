// A bound on the key-derivation work an encrypted private key may ask for, checked before any derivation runs:
// the library derives the key before it can tell a wrong password, so a crafted count would hold the window
// or a worker for minutes.
#pragma once

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/files.h"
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

// The same for every encrypted private key in bytes: the bytes as one DER EncryptedPrivateKeyInfo, and the
// contents of each PEM block whatever its label (a legacy "Proc-Type: 4,ENCRYPTED" layer, which costs one
// digest, is opened with password first, as the readers would). Empty when none passes the bound.
std::string KeyDerivationExcess(const unsigned char* data, std::size_t size, const char* password);

// The work decrypting under alg derives its key with, in the units of kMaxKeyDerivationWork: the iteration count
// times its weight, or for scrypt N * r * p (one unit costs about one iteration); 0 when alg names no derivation
// the library runs, INT64_MAX when a parameter is too large to read.
int64_t KeyDerivationWork(const X509_ALGOR* alg);

// The first PEM private key of bytes, with cb asked for the pass phrase and never a prompt: each encrypted key
// is derived once, also under a wrong password (PEM_read_bio_PrivateKey derives it again through its older
// reader). Check the bound first. The library's errors stay queued for DescribePrivateKeyLoadError.
EvpPkeyPtr DecodePemPrivateKey(const std::vector<unsigned char>& bytes, pem_password_cb* cb, void* u);
// The same with password offered as it is (null as the empty one).
EvpPkeyPtr DecodePemPrivateKey(const std::vector<unsigned char>& bytes, const char* password);

// "Key not decrypted: PATH asks for too much key-derivation work (EXCESS)."
std::string DescribeCostlyKey(const std::string& path, const std::string& excess);

// The first PEM private key of in (read to its end, at most kMaxInspectedFileSize bytes), with password offered
// without a prompt, once every encrypted key in it is within the bound. On failure the result is null and why
// holds DescribeCostlyKey or DescribePrivateKeyLoadError(path); the error queue is then empty.
EvpPkeyPtr ReadPemPrivateKey(BIO* in, const char* password, const std::string& path, std::string& why);
EvpPkeyPtr ReadPemPrivateKey(FILE* in, const char* password, const std::string& path, std::string& why);
EvpPkeyPtr ReadPemPrivateKey(const std::vector<unsigned char>& bytes, const char* password, const std::string& path,
                             std::string& why);

// The same for the key file at path, read as the inspectors read files: only a regular file of at most
// kMaxInspectedFileSize bytes, so a FIFO or a link to /dev/zero is refused at once instead of holding a worker.
// On failure why is unreadPrefix + DescribeReadFailure(path) when the file was not read (the worker's own
// "cannot open" words), else keyPrefix + the reason of ReadPemPrivateKey; unread, when given, says which.
EvpPkeyPtr ReadPemPrivateKeyFile(const std::string& path, const char* password, const std::string& unreadPrefix,
                                 const std::string& keyPrefix, std::string& why, ReadFailure* unread = nullptr);
