// Console only: neither the status line nor an err text.
#pragma once

#include <openssl/x509.h>

#include <string>

// Records an issued certificate as "openssl ca" does: a PEM copy in caDir/newcerts/<serial>.pem and a "V" line
// appended to caDir/index.txt. Reports on the console only; true when both were written.
bool RegisterIssuedCertificate(const X509* cert, const std::string& caDir);
