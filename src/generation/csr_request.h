// Certificate requests: the CA flows' internal request and its self-check (pure helpers: result and err
// only), and the runner's "req -new" flow GenerateCsrFile (a reporting worker: failures reach the status).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

struct GenerationContext;
struct RunFiles;

struct CsrAttribute {
    std::string name;   // short name, long name or dotted OID; empty or unknown: skipped
    std::string value;  // stored as one UTF8String
};

// The parameters of one request, filled by the caller.
struct CsrRequest {
    EVP_PKEY* key = nullptr;         // borrowed: its public half goes in, its private half signs
    std::string subject;             // subject line ("/C=../CN=.."); empty gives an empty subject
    const EVP_MD* digest = nullptr;  // null: SHA-256, or none for Ed25519/Ed448
    std::vector<CsrAttribute> attributes;

    // On success *out holds a new signed request owned by the caller; on failure *out is null.
    bool CreateCsr(X509_REQ** out, std::string& err) const;
};

// The request for ctx.eePkey (digest by SigningDigestFor) into ctx.req, written as PEM to csrPath. The request
// stays in the context and is freed with it.
bool CreateAndWriteCsr(GenerationContext& ctx, const std::string& subject, const std::string& csrPath,
                       std::string& err);

// The runner's "req -new" flow: a new key of keyType written to keyPath (csrNewKey) or the key read from it,
// an optional subjectAltName request from csrSanEntries, and the signed request as PEM at csrPath. A failure
// sets err and the status line (level 2); success leaves both.
bool GenerateCsrFile(const std::string& keyPath, const std::string& csrPath, const std::string& subject,
                     std::string& err);
// The files of that flow (generation/pipeline.h): the new key and the request, or the request beside the key
// it reads; neither may lead to the workspace CA's files.
RunFiles RequestRunFiles(const std::string& keyPath, const std::string& csrPath);

// The request flow's refusal of a key that cannot sign a request: DH, X25519 or X448 as keyType (a new key; also
// a type outside the table) or as the type of a loaded key; "" for every other key, a null one included.
std::string KeyExchangeOnlyRequestRefusal(int keyType);
std::string KeyExchangeOnlyRequestRefusal(const EVP_PKEY* key);

// Proof of possession: the request's signature checks against its own public key. err may be null.
bool VerifyCsrSignature(X509_REQ* req, std::string* err);
