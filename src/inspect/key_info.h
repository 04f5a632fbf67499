// The key inspection record (owned by app.inspectedKey), filled by InspectPrivateKey or InspectPublicKey.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KeyInfo {
    std::string type;  // private keys: the base algorithm's short name; public keys: "RSA", "EC", ... "Unknown"
    int32_t bits = 0;
    bool valid = true;  // false after a failed load; error then says why
    std::string error;
    bool isPublic = false;
    bool isPrivate = false;
    std::string format;     // "Encrypted PEM", "PEM", "DER", "Unknown"; public keys "SPKI", "Raw/SPKI", "Unknown"
    std::string pemHeader;  // the begin line, a CR before its LF kept
    std::string pemType;
    uint64_t pemLineCount = 0;  // private: line feeds in the file; public: Base64 lines of the re-encoded PEM
    std::vector<unsigned char> der;
    std::string sha256Fingerprint;
    std::string sha1Fingerprint;  // colon-joined for private keys, plain for public keys (so is sha512)
    std::string sha512Fingerprint;
    std::vector<unsigned char> publicDer;  // SubjectPublicKeyInfo
    std::string publicSha256;
    std::string publicSha1;
    std::string asn1Dump;
    bool encrypted = false;  // the begin line says ENCRYPTED
    std::string rsaModulus;
    std::string rsaExponent;
    std::string curve;
    std::string curveOid;
    std::vector<unsigned char> ecX;  // big-endian, padded to the field length
    std::vector<unsigned char> ecY;
    std::vector<std::pair<std::string, std::string>> keyParams;
    std::string dsaP;
    std::string dsaQ;
    std::string dsaG;
    std::string dsaPub;
    std::string dsaPriv;
    std::string dhP;
    std::string dhG;
    std::string dhPub;
    std::string provider;
    std::vector<std::string> warnings;
    std::string privatePem;
    std::string publicPem;
    std::string privateBase64;  // public-key inspector: Base64 of the SubjectPublicKeyInfo
    std::string publicBase64;
};
