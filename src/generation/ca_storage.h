// A new CA's own key and certificate: the copy kept in "demoCA" and the encrypted key file the form names.
// Pure helpers: neither touches the status line or pkiReady.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

// The workspace copies of a new CA's key and certificate.
constexpr const char* kWorkspaceCaKeyFile = "demoCA/private/cakey.pem";
constexpr const char* kWorkspaceCaCertFile = "demoCA/cacert.pem";
// Those of the two that are there or would be made there (their folder exists). Only a run that makes a new CA
// writes them; every other run passes them to CheckRunOutputs as files it reads, so no output leads to them.
std::vector<std::string> WorkspaceCaFiles();

// "demoCA/private/cakey.pem" (PKCS#8, AES-256-CBC under caPassword when it is set; created 0600) and then
// "demoCA/cacert.pem" (PEM). True only when both were written.
bool SaveCaToWorkspace(EVP_PKEY* key, X509* cert);
// Only "demoCA/cacert.pem": for a run whose CA key file already is the workspace key.
bool SaveCaCertificateToWorkspace(X509* cert);
// True when path names the workspace key file "demoCA/private/cakey.pem" (the same file, however written).
bool IsWorkspaceCaKeyFile(const std::string& path);

// key as PKCS#8 encrypted with AES-256-CBC under caPassword, created 0600 and renamed over path. err is
// replaced on failure and untouched on success.
bool WriteEncryptedCaKey(EVP_PKEY* key, const std::string& path, std::string& err);
