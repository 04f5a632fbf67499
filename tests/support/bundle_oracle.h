// Whose key and certificate a PKCS#12 file or a PEM bundle holds, as the openssl tool reads them.
#pragma once

#include <string>

// The public key of the bundle's private key (`openssl pkey -pubout`), the SHA-256 fingerprint of its own
// certificate and of the first certificate of its chain ("" when it has none). Each throws std::runtime_error
// when openssl cannot read what it should.
struct BundledPair {
    std::string keyPub;
    std::string certFingerprint;
    std::string chainFingerprint;
};

// Through `openssl pkcs12 -info -nodes -passin pass:PASSWORD`; the extracted parts go to scratchDir.
BundledPair Pkcs12PairByOpenssl(const std::string& pfx, const std::string& password, const std::string& scratchDir);
// A PEM bundle: the key first, then the certificate, read as PEM.
BundledPair PemBundlePairByOpenssl(const std::string& bundle);
// A certificate file (PEM or DER) as a BundledPair would name it: its public key and fingerprint.
BundledPair CertificatePairByOpenssl(const std::string& cert);
