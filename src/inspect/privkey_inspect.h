// Private-key inspection into a new app.inspectedKey (no status: the Inspect tab reports the result).
#pragma once

#include <string>

// Replaces app.inspectedKey with a new record, then reads the private key at path (PEM of any kind, DER PKCS#8
// encrypted or not, DER of the algorithm's own structure, raw X25519/X448/Ed25519/Ed448) with password offered
// as the pass phrase. False when no key loaded: the record then has valid false and error set. Returns with
// an empty error queue.
bool InspectPrivateKey(const std::string& path, const char* password);

// Dotted OID of a short object name ("prime256v1" -> "1.2.840.10045.3.1.7"); "" for a name OpenSSL does not
// know as a short name.
std::string ShortNameToOidText(const std::string& name);
