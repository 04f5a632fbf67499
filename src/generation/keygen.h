// Key generation for the eight key types, by algorithm name in the default library context. Each step
// clears the error queue first, assigns its message to err on failure and then gives no key.
// Pure: sets err only, never the status line.
#pragma once

#include <string>

#include "util/ossl_ptr.h"

// Only 2048, 3072, 4096 and 8192 bits are accepted; anything else fails before OpenSSL is called.
EvpPkeyPtr GenerateRsaKey(int bits, std::string& err);
// A null or unknown curve name fails with "EC keygen failed".
EvpPkeyPtr GenerateEcKey(const char* curveName, std::string& err);
// Only 1024, 2048 and 3072 bits are accepted.
EvpPkeyPtr GenerateDsaKey(int bits, std::string& err);
EvpPkeyPtr GenerateEd25519Key(std::string& err);
EvpPkeyPtr GenerateEd448Key(std::string& err);
EvpPkeyPtr GenerateX25519Key(std::string& err);
EvpPkeyPtr GenerateX448Key(std::string& err);
// A key on the RFC 7919 group of dhBits (2048, 3072, 4096, 6144, 8192).
EvpPkeyPtr GenerateFfdheKey(int dhBits, std::string& err);
// Fresh DH parameters of dhBits (at least 2048) and a key on them; slow.
EvpPkeyPtr GenerateDhKey(int dhBits, std::string& err);

// curveNames[index], or null when a hand-edited profile put the index out of range.
const char* CurveNameAt(int index);
// The DH step of the pipeline: FFDHE group or fresh parameters, as FFDHEgroup says.
EvpPkeyPtr GenerateSelectedDhKey(std::string& err);
// A key of the selected keyType: rsaBits for RSA, the form's curve, DSA size and DH choice for the others;
// "Unknown key type" for a type outside the table.
EvpPkeyPtr GenerateSelectedKey(int rsaBits, std::string& err);
