// The PKCS#12 file of a generation run, with the PKCS#12 settings of the Certificate form.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

// PKCS12_create with keyPbeCipherNid, certPbeCipherNid (-1 none, 0 library default), pbeIterations,
// macIterations and msieKeyTypeValue; the password may be empty; chain may be null. Made in memory, so a run
// refuses it before its first file. "PFX creation failed" / "Failed to write PFX".
bool EncodePkcs12(const std::string& password, const std::string& friendlyName, EVP_PKEY* key, X509* cert,
                  STACK_OF(X509) * chain, std::string& der, std::string& err);
// Writes the file atomically and 0600. "Failed to write PFX".
bool WritePkcs12Bytes(const std::string& path, const std::string& der, std::string& err);
