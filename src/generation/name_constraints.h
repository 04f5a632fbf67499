// The issuing CA's Name Constraints applied to a certificate before it is signed, and the general-name texts
// of the refusal. Pure helpers: result and err only.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

// True when caCert has no Name Constraints or cert (finished, unsigned) satisfies them; otherwise err is
// replaced by the refusal naming the reason, the offending names and the CA's subtrees. Both must be non-null.
bool CheckNameConstraints(X509* cert, X509* caCert, std::string& err);

// "DNS:host", "IP:a.b.c.d/m.m.m.m", "dirName:/C=../CN=.." and so on; "(null)" for a null name.
std::string FormatGeneralName(const GENERAL_NAME* name);
// The base names of the subtrees joined by ", "; "(none)" for a missing or empty list.
std::string FormatGeneralNames(const STACK_OF(GENERAL_SUBTREE) * subtrees);
