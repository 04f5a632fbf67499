// Reports: GenerateCrl and RevokeAndGenerateCrl set the status line; ReadHexSerialFile writes to the console only.
#pragma once

#include <string>

#include "util/ossl_ptr.h"

// Reads the first line of a number file of the CA layout ("serial", "crlnumber") as hexadecimal.
bool ReadHexSerialFile(const std::string& path, BignumPtr& out);
// Signs a v2 CRL of the "R" lines of caBaseDir/index.txt into caBaseDir/crl/crl.pem and advances crlnumber.
// digestName may be null or empty ("sha256"); days below 1 become 7. Reports on the status line.
bool GenerateCrl(const char* digestName, int days);
// RevokeCertificate(serial), then GenerateCrl, under one CA folder lock. The CA certificate and key are read
// (and the digest checked) first, so a missing or wrong CA key password changes nothing and says where the
// password is typed. Reports on the status line; true when the line was revoked and the CRL written.
bool RevokeAndGenerateCrl(const std::string& serial, const char* digestName, int days);
