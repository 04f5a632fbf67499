/*
 * Keeps a request's subjectAltName on the issued certificate: request SANs are copied onto cert,
 * and a section applied beside them has its own SAN removed afterwards.
 */
#include "generation/request_san.h"

#include <openssl/x509v3.h>

#include "generation/pipeline.h"

bool CopyRequestSubjectAltNames(const STACK_OF(X509_EXTENSION) * requestExts, X509* cert, bool& copied) {
    copied = false;
    for (int i = 0; i < sk_X509_EXTENSION_num(requestExts); ++i) {
        X509_EXTENSION* ext = sk_X509_EXTENSION_value(requestExts, i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(ext)) != NID_subject_alt_name) continue;
        if (X509_add_ext(cert, ext, -1) != 1) return false;
        copied = true;
    }
    return true;
}

bool ApplySectionBesideRequestSan(CONF* conf, X509* cert, const char* section, X509* issuer, bool requestSan) {
    // Extensions already on cert, a copied request SAN among them, sit below this index and are
    // left alone.
    const int firstOfSection = X509_get_ext_count(cert);
    if (!ApplyExtensionSection(conf, cert, section, issuer)) return false;
    if (!requestSan) return true;
    // Walking from the end keeps the lower indices valid while deletions shift later entries down.
    for (int i = X509_get_ext_count(cert) - 1; i >= firstOfSection; --i) {
        if (OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert, i))) != NID_subject_alt_name) continue;
        X509_EXTENSION_free(X509_delete_ext(cert, i));
    }
    return true;
}
