// Request inspection into the current request record (a reporting worker: sets the status line either way).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CsrExtension {
    std::string name;   // object text, long name preferred
    std::string value;  // the extension printer's text, "(unprintable)" when it has no printer
    std::string oid;    // the same text as name
    bool critical = false;
};

// An attribute OpenSSL knows (challengePassword apart).
struct CsrAttributeInfo {
    std::string name;  // long name
    std::string value;
    std::string oid;                 // dotted
    std::vector<unsigned char> der;  // always empty
    std::string type;                // always empty
    bool critical = false;
};

// An attribute whose identifier OpenSSL does not know.
struct CsrUnknownAttribute {
    std::string oid;
    std::string name;  // always empty
    std::string value;
    std::vector<unsigned char> der;  // DER of the first value
    std::string type;                // "UTF8String", "PrintableString" or the ASN.1 type number
    bool critical = false;
    int32_t index = 0;  // position among all the request's attributes

    std::string DerHex() const;
};

// The current request record (owned by app.inspectedCsr).
struct CsrInfo {
    std::string subject;  // RFC 2253 form
    std::vector<std::pair<std::string, std::string>> subjectRDN;
    int32_t version = 0;  // as stored, 0 for v1
    std::string sigAlgName;
    std::string sigAlgOid;
    std::string sigParams;  // RSASSA-PSS: "saltlen=32 mgf=... hash=... "
    std::vector<unsigned char> rawSignature;
    std::vector<unsigned char> signature;
    int32_t signatureLength = 0;
    int32_t signatureBits = 0;
    bool signatureValid = false;
    std::string signatureError;
    std::string pubAlgo;
    int32_t pubBits = 0;
    std::vector<unsigned char> spkiDer;
    std::string curve;
    std::string rsaExponent;  // decimal
    std::string rsaModulus;   // upper-case hex
    std::string ecX;
    std::string ecY;
    std::string spkiFingerprint;
    std::vector<CsrExtension> extensions;
    std::vector<CsrAttributeInfo> attributes;
    std::string challengePassword;
    std::vector<CsrUnknownAttribute> unknownAttributes;
    std::vector<unsigned char> der;
    std::string fingerprint;
    std::string pem;  // the printer's text dump followed by the PEM block
    std::vector<std::string> warnings;
    std::string error;

    // signature as "AB:CD:..."; "" for none.
    std::string SignatureHex() const;
};

// Replaces app.inspectedCsr with a new record, then reads path (PEM, else DER) into it. Sets the status line
// either way; on failure the record holds only error (the status text). Returns with an empty error queue.
bool InspectCsr(const char* path);
