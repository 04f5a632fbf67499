// Owning handles for OpenSSL objects: new/dup/get1/d2i results are wrapped at once; set0/add0/push take
// ownership with release() on the line that hands the object over.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace ossl_detail {
// Null is skipped, so an empty handle (after release() or around a failed new) is destroyed
// without calling Free; Free is a template argument, so a handle carries no per-object deleter
// state.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
// Each stack deleter frees every element with its own free function and then the stack itself, so
// a stack handle owns the certificates, extensions, safe bags or PKCS7 objects it holds; an object
// pushed onto one must not also be freed elsewhere.
inline void FreeX509Stack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
inline void FreeExtStack(STACK_OF(X509_EXTENSION) * s) { sk_X509_EXTENSION_pop_free(s, X509_EXTENSION_free); }
inline void FreeSafeBagStack(STACK_OF(PKCS12_SAFEBAG) * s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
inline void FreePkcs7Stack(STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); }
// BIO_free_all frees the whole chain starting at b, so a filter BIO pushed in front of another is
// released together with it.
inline void FreeBio(BIO* b) { BIO_free_all(b); }
// FilePtr closes its stream through fclose and discards the result.
inline void CloseFile(FILE* f) { std::fclose(f); }
}  // namespace ossl_detail

// Each alias is a std::unique_ptr whose Deleter is bound to the given free function; the macro is
// undefined right after the list, so it stays local to this header.
#define CERTAVO_OSSL_PTR(Name, Type, Free) using Name = std::unique_ptr<Type, ossl_detail::Deleter<Type, Free>>

CERTAVO_OSSL_PTR(EvpPkeyPtr, EVP_PKEY, EVP_PKEY_free);
CERTAVO_OSSL_PTR(EvpPkeyCtxPtr, EVP_PKEY_CTX, EVP_PKEY_CTX_free);
CERTAVO_OSSL_PTR(OsslDecoderCtxPtr, OSSL_DECODER_CTX, OSSL_DECODER_CTX_free);
CERTAVO_OSSL_PTR(EvpMdCtxPtr, EVP_MD_CTX, EVP_MD_CTX_free);
CERTAVO_OSSL_PTR(EvpCipherCtxPtr, EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
CERTAVO_OSSL_PTR(EvpCipherPtr, EVP_CIPHER, EVP_CIPHER_free);
CERTAVO_OSSL_PTR(EvpMdPtr, EVP_MD, EVP_MD_free);
CERTAVO_OSSL_PTR(BioPtr, BIO, ossl_detail::FreeBio);
CERTAVO_OSSL_PTR(X509Ptr, X509, X509_free);
CERTAVO_OSSL_PTR(X509ReqPtr, X509_REQ, X509_REQ_free);
CERTAVO_OSSL_PTR(X509CrlPtr, X509_CRL, X509_CRL_free);
CERTAVO_OSSL_PTR(X509RevokedPtr, X509_REVOKED, X509_REVOKED_free);
CERTAVO_OSSL_PTR(X509NamePtr, X509_NAME, X509_NAME_free);
CERTAVO_OSSL_PTR(X509ExtensionPtr, X509_EXTENSION, X509_EXTENSION_free);
CERTAVO_OSSL_PTR(X509AttributePtr, X509_ATTRIBUTE, X509_ATTRIBUTE_free);
CERTAVO_OSSL_PTR(GeneralNamesPtr, GENERAL_NAMES, GENERAL_NAMES_free);
CERTAVO_OSSL_PTR(NameConstraintsPtr, NAME_CONSTRAINTS, NAME_CONSTRAINTS_free);
CERTAVO_OSSL_PTR(X509StorePtr, X509_STORE, X509_STORE_free);
CERTAVO_OSSL_PTR(X509StoreCtxPtr, X509_STORE_CTX, X509_STORE_CTX_free);
CERTAVO_OSSL_PTR(X509StackPtr, STACK_OF(X509), ossl_detail::FreeX509Stack);
CERTAVO_OSSL_PTR(X509ExtStackPtr, STACK_OF(X509_EXTENSION), ossl_detail::FreeExtStack);
CERTAVO_OSSL_PTR(Pkcs12Ptr, PKCS12, PKCS12_free);
CERTAVO_OSSL_PTR(Pkcs7StackPtr, STACK_OF(PKCS7), ossl_detail::FreePkcs7Stack);
CERTAVO_OSSL_PTR(SafeBagStackPtr, STACK_OF(PKCS12_SAFEBAG), ossl_detail::FreeSafeBagStack);
CERTAVO_OSSL_PTR(Pkcs8PrivKeyInfoPtr, PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);
CERTAVO_OSSL_PTR(PbeParamPtr, PBEPARAM, PBEPARAM_free);
CERTAVO_OSSL_PTR(Pbe2ParamPtr, PBE2PARAM, PBE2PARAM_free);
CERTAVO_OSSL_PTR(Pbkdf2ParamPtr, PBKDF2PARAM, PBKDF2PARAM_free);
CERTAVO_OSSL_PTR(ScryptParamsPtr, SCRYPT_PARAMS, SCRYPT_PARAMS_free);
CERTAVO_OSSL_PTR(X509SigPtr, X509_SIG, X509_SIG_free);
CERTAVO_OSSL_PTR(BignumPtr, BIGNUM, BN_free);
CERTAVO_OSSL_PTR(Asn1IntegerPtr, ASN1_INTEGER, ASN1_INTEGER_free);
CERTAVO_OSSL_PTR(Asn1TimePtr, ASN1_TIME, ASN1_TIME_free);
CERTAVO_OSSL_PTR(Asn1OctetStringPtr, ASN1_OCTET_STRING, ASN1_OCTET_STRING_free);
CERTAVO_OSSL_PTR(Asn1BitStringPtr, ASN1_BIT_STRING, ASN1_BIT_STRING_free);
CERTAVO_OSSL_PTR(ExtendedKeyUsagePtr, EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free);
CERTAVO_OSSL_PTR(ConfPtr, CONF, NCONF_free);
CERTAVO_OSSL_PTR(EcGroupPtr, EC_GROUP, EC_GROUP_free);
CERTAVO_OSSL_PTR(FilePtr, FILE, ossl_detail::CloseFile);

#undef CERTAVO_OSSL_PTR

// What PEM_read_bio gives for one block.
struct PemBlock {
    // Fields start null and zero, so the destructor is harmless when PEM_read_bio fails before
    // filling them; the buffers are released with OPENSSL_free because the library allocated them.
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    // Counts the bytes in data, which is decoded binary and carries no terminating NUL.
    long length = 0;
    PemBlock() = default;
    // Copying is deleted because two copies would each free the same three buffers.
    PemBlock(const PemBlock&) = delete;
    PemBlock& operator=(const PemBlock&) = delete;
    ~PemBlock() {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
};
