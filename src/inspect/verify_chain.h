// Certificate chain verification against a trust file, with an optional revocation check of the leaf.
// Pure: the verdict text only, never the status line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/ossl_ptr.h"

// Largest CRL the revocation check reads: large CAs publish CRLs of tens of MB, and the check stays linear in
// the size. The other three files keep the inspectors' limit (util/files.h).
constexpr std::size_t kMaxCrlFileSize = 256u * 1024 * 1024;

// Appends every certificate of the file to out: all PEM certificates ("TRUSTED CERTIFICATE" blocks with their
// trust settings, as `openssl verify -CAfile` reads them), or else one DER certificate read from the start.
// Returns how many were appended, or -1 when the file cannot be opened.
int ReadCertificatesFromFile(const std::string& path, std::vector<X509Ptr>& out);

// OpenSSL's standard chain verification at the current time, without purpose or partial chains. trustPath
// supplies the anchors; a non-empty intermediatesPath the untrusted certificates; crlPath is read only when
// checkCrl is set and then the leaf alone must be covered by that CRL and not listed in it. verdict gets one
// line, chain one line per certificate that OpenSSL built (also after a failure). True only when verified.
bool VerifyCertificateChain(const std::string& certPath, const std::string& trustPath,
                            const std::string& intermediatesPath, const std::string& crlPath, bool checkCrl,
                            std::string& verdict, std::vector<std::string>& chain);
