/*
 * Pairs an existing private-key file with a returned certificate, and optionally a chain file,
 * into one PKCS#12 file. The key is read with the PKCS#8 password and the certificate as PEM or
 * DER, and the two must match before the chain is loaded. The PKCS#12 is then built and encoded in
 * memory, the output path is checked against the workspace CA files, and only then is the file
 * written. Each failure goes through FailWithStatus with its own message, and success reports the
 * chain count and friendly name.
 */
#include "generation/pkcs12_pairing.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstdio>
#include <vector>

#include "generation/ca_storage.h"
#include "generation/pipeline.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/cert_read.h"
#include "util/file_replace.h"
#include "util/files.h"
#include "util/key_read.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"
#include "util/write_targets.h"

bool BuildPfxFromKeyAndCert(const std::string& keyPath, const std::string& certPath, const std::string& chainPath,
                            const std::string& pfxPath, const std::string& password, std::string& err) {
    std::string why;
    EvpPkeyPtr key = ReadPemPrivateKeyFile(keyPath, app.pkcs8Password, "Failed to open private key: ", "Key: ", why);
    if (!key) return FailWithStatus(err, why);

    ReadFailure unread = ReadFailure::kNone;
    X509Ptr cert = ReadCertificateFile(certPath, true, &unread);
    if (!cert)
        return FailWithStatus(err,
                              "Returned certificate is neither PEM nor DER: " + DescribeReadFailure(certPath, unread));

    // A key and certificate that do not match are refused before any chain work. The OpenSSL error
    // queue is cleared so the failed check's entries do not linger.
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return FailWithStatus(
            err, "REFUSED: the certificate does not match the private key (public keys differ). Check that '" +
                     certPath + "' was issued for '" + keyPath + "'.");
    }

    X509StackPtr chain;
    int chainCount = 0;
    if (!chainPath.empty()) {
        chain.reset(sk_X509_new_null());
        if (!chain) return FailWithStatus(err, "Chain stack allocation failed.");
        FilePtr chainFile = OpenRegularStream(chainPath);
        if (!chainFile) return FailWithStatus(err, "Failed to open chain file: " + chainPath);
        // PEM certificates are read one after another until a read fails, which includes reaching
        // the end of the file. A failed push frees that certificate and stops reading.
        while (X509* next = PEM_read_X509(chainFile.get(), nullptr, NoPromptPemPassword, nullptr)) {
            if (sk_X509_push(chain.get(), next) <= 0) {
                X509_free(next);
                break;
            }
            ++chainCount;
        }
        ERR_clear_error();
        // When no PEM certificate was found, the file is reread from the start as a single DER
        // certificate. The stack takes ownership only after a successful push.
        if (chainCount == 0) {
            std::rewind(chainFile.get());
            X509Ptr der(d2i_X509_fp(chainFile.get(), nullptr));
            if (der && sk_X509_push(chain.get(), der.get()) > 0) {
                der.release();
                chainCount = 1;
            }
        }
        if (chainCount == 0) {
            ERR_clear_error();
            return FailWithStatus(err, "No certificates found in the chain file: " + chainPath);
        }
    }

    const std::string friendlyName = app.pfxFriendlyName[0] != '\0' ? app.pfxFriendlyName : "Certificate";
    Pkcs12Ptr p12(PKCS12_create(password.c_str(), friendlyName.c_str(), key.get(), cert.get(), chain.get(),
                                app.keyPbeCipherNid, app.certPbeCipherNid, app.pbeIterations, app.macIterations,
                                app.msieKeyTypeValue));
    if (!p12) {
        ERR_clear_error();
        return FailWithStatus(err, "PFX creation failed.");
    }

    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12.get(), &der);
    std::vector<unsigned char> bytes;
    if (length > 0) bytes.assign(der, der + length);
    OPENSSL_free(der);
    // Pairing makes no CA: the file may not replace the workspace CA's key or certificate.
    const std::string writeFailure = "Failed to write PFX: " + pfxPath;
    CheckedWrites checked;
    // The output path is checked after encoding and before writing, so a refused path leaves no
    // file written. A failed encoding (length 0 or less) is reported below as a write failure.
    if (!CheckRunOutputs({{pfxPath, writeFailure}}, WorkspaceCaFiles(), checked, err)) return FailWithStatus(err, err);
    std::string writeError;
    if (length <= 0 || !WriteSecretFile(pfxPath, bytes, writeError)) {
        ERR_clear_error();
        return FailWithStatus(err, writeFailure);
    }

    std::string status = "PFX built -> " + pfxPath + "  [key + certificate";
    // For example, two chain certificates give "PFX built -> out.pfx  [key + certificate + 2 chain
    // certificate(s); friendlyName 'Certificate']".
    if (chainCount > 0) status += " + " + std::to_string(chainCount) + " chain certificate(s)";
    status += "; friendlyName '" + friendlyName + "']";
    SetStatus(status, kStatusSuccess);
    return true;
}
