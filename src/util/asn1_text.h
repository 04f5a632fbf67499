#pragma once

#include <string>

#include <openssl/asn1.h>

// Raw bytes of the string with each NUL shown as '?'; "?" for a null string or one without data.
std::string Asn1StringToText(const ASN1_STRING* str);
// The time as ASN1_TIME_print writes it; "" when nothing was printed.
std::string Asn1TimeToString(const ASN1_TIME* time);
