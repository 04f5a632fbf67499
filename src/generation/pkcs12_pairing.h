// Reports: sets the status line on success and failure.
#pragma once

#include <string>

// Pairs a returned certificate (PEM or DER) with its private key, and an optional chain, into a PKCS#12 file
// created 0600 by replace-by-rename. A certificate issued for another key is refused before anything is
// written. Always sets the status line (3 on success, 2 with err on failure).
bool BuildPfxFromKeyAndCert(const std::string& keyPath, const std::string& certPath, const std::string& chainPath,
                            const std::string& pfxPath, const std::string& password, std::string& err);
