/*
 * Builds a PKCS#12 structure in memory from the key, certificate, optional chain and the PKCS#12
 * settings held in app. Writing its DER bytes to a file is a separate step.
 */
#include "generation/pkcs12_out.h"

#include <openssl/pkcs12.h>

#include "settings/app_state.h"
#include "util/file_replace.h"
#include "util/ossl_ptr.h"

bool EncodePkcs12(const std::string& password, const std::string& friendlyName, EVP_PKEY* key, X509* cert,
                  STACK_OF(X509) * chain, std::string& der, std::string& err) {
    Pkcs12Ptr p12(PKCS12_create(password.c_str(), friendlyName.c_str(), key, cert, chain, app.keyPbeCipherNid,
                                app.certPbeCipherNid, app.pbeIterations, app.macIterations, app.msieKeyTypeValue));
    if (!p12) {
        err = "PFX creation failed";
        return false;
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    char* data = nullptr;
    long size = 0;
    // i2d_PKCS12_bio returns 1 on success. The memory BIO's data is copied into der before bio is
    // freed.
    if (bio && i2d_PKCS12_bio(bio.get(), p12.get()) == 1) size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0) {
        err = "Failed to write PFX";
        return false;
    }
    der.assign(data, static_cast<std::size_t>(size));
    return true;
}

bool WritePkcs12Bytes(const std::string& path, const std::string& der, std::string& err) {
    std::string ioErr;
    // The detail in ioErr is dropped; callers see only the fixed message.
    if (WriteSecretFile(path, der, ioErr)) return true;
    err = "Failed to write PFX";
    return false;
}
