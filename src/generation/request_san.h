// A request's subjectAltName on the certificate issued for it: the request names the subject, so its SAN
// wins over one the extension section would add (two SAN extensions make the certificate invalid). Pure
// helpers: no status.
#pragma once

#include <openssl/conf.h>
#include <openssl/x509.h>

// Appends every subjectAltName extension of requestExts (may be null) to cert, in order; copied says whether
// there was one. False when one could not be added.
bool CopyRequestSubjectAltNames(const STACK_OF(X509_EXTENSION) * requestExts, X509* cert, bool& copied);

// ApplyExtensionSection (pipeline.h); with requestSan set, a subjectAltName the section adds is removed again.
bool ApplySectionBesideRequestSan(CONF* conf, X509* cert, const char* section, X509* issuer, bool requestSan);
