// Reports: InspectCertificate sets the status line; the other helpers are pure.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The signature algorithm of a certificate as OpenSSL names it (short names throughout).
struct SignatureAlgInfo {
    std::string algorithm;    // outer signatureAlgorithm; "UNDEF" for an identifier OpenSSL does not know
    std::string digest;       // from the signature-information query, or the RSASSA-PSS hashAlgorithm
    std::string signerKey;    // signing key type from the same query
    std::string mgf1Digest;   // RSASSA-PSS only
    int32_t saltLength = -1;  // RSASSA-PSS only; -1 when absent
    bool isPss = false;       // RSASSA-PSS whose parameters decoded
};

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// The current certificate record (owned by app.inspectedCert); filled once by InspectCertificate.
struct CertInfo {
    std::string subject;  // RFC 2253 form, bytes above 127 as backslash escapes
    std::string issuer;
    std::string validity;     // local notBefore + "  to  " + local notAfter
    std::string fingerprint;  // SHA-256 of the DER, "AB:CD:..."
    std::string serial;       // bignum hex, "0" for zero
    int32_t version = 0;      // stored version + 1
    std::string pub_algo;
    int32_t pub_bits = 0;
    std::string notBefore;  // ASN1_TIME_print form
    std::string notAfter;
    SignatureAlgInfo signature;
    std::string tbsSigAlg;
    TextPairs subjectRDN;  // UTF-8 values, certificate order
    TextPairs issuerRDN;
    TextPairs extensions;  // name -> printed value
    std::vector<unsigned char> der;
    std::vector<std::string> warnings;
    std::string error;  // always empty in a record inspection produced

    // Pretty JSON (indent 2, UTF-8 unescaped, sorted keys). Never throws: a text that is not valid UTF-8 is
    // serialised with U+FFFD in place of the bad bytes, and *replacedInvalidUtf8 (when given) says so.
    std::string ToJson(bool* replacedInvalidUtf8 = nullptr) const;
};

// Reads the first certificate of path (PEM, else DER) into a new app.inspectedCert, deleting the old record
// first. Sets the status line either way; on failure no record exists and failureText holds the status text.
bool InspectCertificate(const char* path, std::string& failureText);

// One readable line, e.g. "RSA PKCS#1 v1.5 with SHA-256" or "RSA-PSS (SHA256, MGF1-SHA256, salt=32)".
std::string DescribeSignatureAlgorithm(const SignatureAlgInfo& info);

// The decimal value of a hex serial ("01:00" -> "256"); "0" for empty input, "" when nothing parses.
std::string SerialHexToDecimal(const std::string& hexText);

// Named colour for the certificate view's "Signature:" label: "Red" for SHA-1, "Green" for RSASSA-PSS, ECDSA
// and EdDSA, "Orange" otherwise.
const char* SignatureColorName(const SignatureAlgInfo& info);
