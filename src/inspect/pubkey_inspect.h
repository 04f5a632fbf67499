// Public-key inspection into a record the caller owns (no status: the Inspect tab reports the result).
#pragma once

#include <string>

struct KeyInfo;

// Resets info, then reads the public key at path (PEM or DER SubjectPublicKeyInfo, raw X25519/X448/Ed25519/
// Ed448 of 32, 56 or 57 bytes). False when no key loaded: info then has valid false and error set. Returns
// with an empty error queue.
bool InspectPublicKey(const std::string& path, KeyInfo& info);
