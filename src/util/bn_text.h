// Big numbers as text, as OpenSSL's own printers give them.
#pragma once

#include <openssl/bn.h>
#include <openssl/x509.h>

#include <string>

// Upper-case hex without separators, two digits a byte (BN_bn2hex); "" for null or on failure.
std::string BignumToHex(const BIGNUM* bn);
// Decimal (BN_bn2dec); "" for null or on failure.
std::string BignumToDecimal(const BIGNUM* bn);
// The certificate's serial number as BignumToHex gives it.
std::string SerialNumberHex(const X509* cert);
