// The PEM bundle: the key file followed by the certificate, for tools that want both in one file.
#pragma once

#include <openssl/x509.h>

#include <string>

// certPath with everything from the last '.' of its file name replaced by "_bundle.pem", or with
// "_bundle.pem" appended when the file name has no '.' (a '.' in a folder name is not an extension).
std::string PemBundlePathFor(const std::string& certPath);

// Writes the bytes of keyPath followed by cert as PEM (whatever format the certificate file has) to the
// bundle path of certPath, atomically and 0600. "Failed to write PEM bundle: " + bundle path.
bool WritePemBundle(const std::string& keyPath, X509* cert, const std::string& certPath, std::string& err);
