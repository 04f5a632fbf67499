// Reading a private key: the general key reader every worker and inspector uses, within the key-derivation
// bound (util/key_derivation_bound.h) and the readers' size limit (util/files.h).
#pragma once

#include <openssl/pem.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/files.h"
#include "util/ossl_ptr.h"

// The first PEM private key of bytes, with cb asked for the pass phrase and never a prompt. The read goes on past
// a block that gives no key for a reason of the file's own (parameters, a key that cannot be used), as
// PEM_read_bio_PrivateKey does, and ends at a wrong pass phrase; each encrypted key is derived at most once, also
// under a wrong password (PEM_read_bio_PrivateKey derives it again through its older reader). Check the bound
// first: the read may try every encrypted block. The library's errors stay queued for DescribePrivateKeyLoadError.
EvpPkeyPtr DecodePemPrivateKey(const std::vector<unsigned char>& bytes, pem_password_cb* cb, void* u);
// The same with password offered as it is (null as the empty one).
EvpPkeyPtr DecodePemPrivateKey(const std::vector<unsigned char>& bytes, const char* password);
// An encrypted DER PKCS#8 key, with password offered as above.
// Both queue PEM's "bad decrypt" where the pass phrase is to blame: a decryption (or a legacy "Proc-Type" layer)
// that failed, or whose plaintext is not well-formed DER (a wrong pass phrase that left valid padding). A scheme
// the library cannot set up, and well-formed DER it cannot load as a key, keep only the library's reason.
EvpPkeyPtr DecodeDerPkcs8PrivateKey(const std::vector<unsigned char>& bytes, const char* password);

// The first PEM private key of in (read to its end, at most kMaxInspectedFileSize bytes), with password offered
// without a prompt, once every encrypted key in it is within the bound. On failure the result is null and why
// holds DescribeCostlyKey or DescribePrivateKeyLoadError(path); the error queue is then empty.
EvpPkeyPtr ReadPemPrivateKey(BIO* in, const char* password, const std::string& path, std::string& why);
EvpPkeyPtr ReadPemPrivateKey(FILE* in, const char* password, const std::string& path, std::string& why);
EvpPkeyPtr ReadPemPrivateKey(const std::vector<unsigned char>& bytes, const char* password, const std::string& path,
                             std::string& why);

// A private key as `openssl req -key` reads one: PEM as ReadPemPrivateKey reads it, else, for bytes without a
// PEM block, DER: an EncryptedPrivateKeyInfo under password, a PrivateKeyInfo or the key type's own structure.
// Within the same bounds, and with the same failures in why.
EvpPkeyPtr ReadPrivateKey(const std::vector<unsigned char>& bytes, const char* password, const std::string& path,
                          std::string& why);

// The same for the key file at path, read as the inspectors read files: only a regular file of at most
// kMaxInspectedFileSize bytes, so a FIFO or a link to /dev/zero is refused at once instead of holding a worker.
// On failure why is unreadPrefix + DescribeReadFailure(path) when the file was not read (the worker's own
// "cannot open" words), else keyPrefix + the reason of ReadPemPrivateKey; unread, when given, says which.
EvpPkeyPtr ReadPemPrivateKeyFile(const std::string& path, const char* password, const std::string& unreadPrefix,
                                 const std::string& keyPrefix, std::string& why, ReadFailure* unread = nullptr);
// The same, PEM or DER as ReadPrivateKey reads them: the request key of Build and Run.
EvpPkeyPtr ReadPrivateKeyFile(const std::string& path, const char* password, const std::string& unreadPrefix,
                              const std::string& keyPrefix, std::string& why, ReadFailure* unread = nullptr);
