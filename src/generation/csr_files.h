// Certificate requests to and from files, PEM and DER. Pure helpers: each reports through its result and
// err (messages start with the function's name) and never touches the status line.
#pragma once

#include <openssl/x509.h>

#include <string>

// Writers leave err as it was on success; a null request creates no file. The file is replaced whole
// (util/file_replace.h WriteFileAtomic): on any failure the old one stays as it was.
bool write_csr_pem(const std::string& path, X509_REQ* req, std::string& err);
bool write_csr_der(const std::string& path, X509_REQ* req, std::string& err);
// Readers leave *out null on failure; on success the caller frees *out with X509_REQ_free.
bool read_csr_pem(const std::string& path, X509_REQ** out, std::string& err);
bool read_csr_der(const std::string& path, X509_REQ** out, std::string& err);
// PEM first, then DER; a DER success leaves err empty, a double failure carries both readers' messages.
bool read_csr_auto(const std::string& path, X509_REQ** out, std::string& err);
