/*
 * Asks the openssl command-line tool what key and certificate a bundle holds, so that tests can
 * compare their own reading of it. Each function runs openssl through OpensslOrThrow, turns the
 * private key into its public PEM form and the certificate into a SHA-256 fingerprint, and fills a
 * BundledPair. The PKCS#12 path first splits the file into key, leaf and chain PEM files under
 * scratchDir and then reads those.
 */
#include "support/bundle_oracle.h"

#include "support/oracle.h"
#include "support/temp_dir.h"

namespace {

// Without -inform the tool also finds a DER certificate behind a PEM key, where a PEM reader finds none.
std::string Fingerprint(const std::string& certFile, const char* inform = "") {
    // When inform is given it must end in a space, since it is pasted straight in front of -in.
    return OpensslOrThrow("x509 " + std::string(inform) + "-in " + ShellQuote(certFile) +
                          " -noout -fingerprint -sha256");
}

}  // namespace

BundledPair Pkcs12PairByOpenssl(const std::string& pfx, const std::string& password, const std::string& scratchDir) {
    const std::string read =
        "pkcs12 -info -nodes -in " + ShellQuote(pfx) + " -passin " + ShellQuote("pass:" + password);
    const std::string key = scratchDir + "/p12-key.pem", leaf = scratchDir + "/p12-leaf.pem",
                      chain = scratchDir + "/p12-chain.pem";
    OpensslOrThrow(read + " -nocerts -out " + ShellQuote(key));
    OpensslOrThrow(read + " -nokeys -clcerts -out " + ShellQuote(leaf));
    OpensslOrThrow(read + " -nokeys -cacerts -out " + ShellQuote(chain));
    BundledPair pair;
    pair.keyPub = OpensslOrThrow("pkey -in " + ShellQuote(key) + " -pubout");
    pair.certFingerprint = Fingerprint(leaf);
    // A bundle without CA certificates gives an empty chain file, so chainFingerprint stays empty
    // instead of openssl being asked to read it.
    if (ReadTestFile(chain).find("-----BEGIN CERTIFICATE-----") != std::string::npos)
        pair.chainFingerprint = Fingerprint(chain);
    return pair;
}

BundledPair PemBundlePairByOpenssl(const std::string& bundle) {
    BundledPair pair;
    pair.keyPub = OpensslOrThrow("pkey -in " + ShellQuote(bundle) + " -passin pass: -pubout");
    pair.certFingerprint = Fingerprint(bundle, "-inform PEM ");
    return pair;
}

BundledPair CertificatePairByOpenssl(const std::string& cert) {
    BundledPair pair;
    pair.keyPub = OpensslOrThrow("x509 -in " + ShellQuote(cert) + " -noout -pubkey");
    pair.certFingerprint = Fingerprint(cert);
    return pair;
}
