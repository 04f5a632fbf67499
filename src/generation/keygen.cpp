/*
 * Generates fresh keys through OpenSSL's EVP_PKEY interface, turning each failed step into a null
 * key and a fixed message in err. The modern types go straight from an algorithm name to a key,
 * RSA and EC set a size or curve on the key context, and DSA and both DH routes first generate a
 * parameter object from which KeyFromParams derives the key, reporting which step failed so each
 * caller picks its own message. GenerateSelectedKey and GenerateSelectedDhKey read the form's
 * settings in app to choose the generator.
 */
#include "generation/keygen.h"

#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include "settings/app_state.h"
#include "util/openssl_errors.h"

namespace {

// err is overwritten, not appended to, and the null EvpPkeyPtr lets callers write return
// NoKey(...).
EvpPkeyPtr NoKey(std::string& err, const std::string& message) {
    err = message;
    return nullptr;
}

// Keys without parameters (the modern types): context, start, generate.
EvpPkeyPtr GenerateByName(const char* algorithm, const char* ctxMessage, const char* genMessage, std::string& err) {
    ERR_clear_error();
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    if (!ctx) return NoKey(err, ctxMessage);
    EVP_PKEY* raw = nullptr;
    // The calls short-circuit in order, and a success that leaves raw null still fails; raw is
    // owned only once wrapped below.
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0 || raw == nullptr)
        return NoKey(err, genMessage);
    return EvpPkeyPtr(raw);
}

// Key generation from a parameter object (DSA, DH): key context, start, generate.
enum class FromParamsStep { kOk, kCtx, kInit, kGen };
// The key context is built from the parameter object, so the new key shares its domain parameters;
// params stay owned by the caller. key is reset only on kOk and is left as it was otherwise.
FromParamsStep KeyFromParams(EVP_PKEY* params, EvpPkeyPtr& key) {
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
    if (!ctx) return FromParamsStep::kCtx;
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0) return FromParamsStep::kInit;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) <= 0 || raw == nullptr) return FromParamsStep::kGen;
    key.reset(raw);
    return FromParamsStep::kOk;
}

// GenerateDhKey's messages carry the newest queued error, when there is one.
EvpPkeyPtr NoDhKey(std::string& err, const char* message) {
    // The newest error is read before err is set, giving the message followed by that error in
    // parentheses, or the bare message when the queue is empty.
    std::string last = GetLastOpenSslError();
    err = message;
    if (!last.empty()) err += " (" + last + ")";
    return nullptr;
}

}  // namespace

EvpPkeyPtr GenerateRsaKey(int bits, std::string& err) {
    // A hand-edited profile can carry any size; a huge one would hold the only thread practically for ever.
    if (!IsListedKeySize(kKeyRsa, bits)) return NoKey(err, "RSA keygen failed");
    ERR_clear_error();
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx) return NoKey(err, "RSA ctx failed");
    EVP_PKEY* raw = nullptr;
    // Bits can be set only once the context is initialised for keygen; a failed size setting or
    // generation gets the same message as an unlisted size.
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &raw) <= 0 || raw == nullptr)
        return NoKey(err, "RSA keygen failed");
    return EvpPkeyPtr(raw);
}

EvpPkeyPtr GenerateEcKey(const char* curveName, std::string& err) {
    ERR_clear_error();
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx) return NoKey(err, "EC ctx failed");
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0) return NoKey(err, "EC keygen_init failed");
    // A null curve is refused only after the context is initialised, with the same message as an
    // unknown curve.
    if (curveName == nullptr) return NoKey(err, "EC keygen failed");
    // Length 0 makes OpenSSL measure the name with strlen; the const_cast only satisfies the
    // constructor's signature.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curveName), 0),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0 || raw == nullptr)
        return NoKey(err, "EC keygen failed");
    return EvpPkeyPtr(raw);
}

EvpPkeyPtr GenerateDsaKey(int bits, std::string& err) {
    if (!IsListedKeySize(kKeyDsa, bits)) return NoKey(err, "DSA paramgen failed");
    ERR_clear_error();
    EvpPkeyCtxPtr paramCtx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    if (!paramCtx) return NoKey(err, "DSA param ctx failed");
    EVP_PKEY* rawParams = nullptr;
    // DSA needs fresh domain parameters of the requested size before a key can be made from them.
    if (EVP_PKEY_paramgen_init(paramCtx.get()) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx.get(), bits) <= 0 ||
        EVP_PKEY_paramgen(paramCtx.get(), &rawParams) <= 0 || rawParams == nullptr)
        return NoKey(err, "DSA paramgen failed");
    EvpPkeyPtr params(rawParams);
    EvpPkeyPtr key;
    // kInit and kGen share one message here.
    switch (KeyFromParams(params.get(), key)) {
        case FromParamsStep::kOk:
            return key;
        case FromParamsStep::kCtx:
            return NoKey(err, "DSA keygen ctx failed");
        default:
            return NoKey(err, "DSA keygen failed");
    }
}

EvpPkeyPtr GenerateEd25519Key(std::string& err) {
    return GenerateByName("ED25519", "Failed to create Ed25519 context", "Ed25519 key generation failed", err);
}

EvpPkeyPtr GenerateEd448Key(std::string& err) {
    return GenerateByName("ED448", "Failed to create Ed448 context", "Ed448 key generation failed", err);
}

EvpPkeyPtr GenerateX25519Key(std::string& err) {
    return GenerateByName("X25519", "Failed to create X25519 context", "X25519 key generation failed", err);
}

EvpPkeyPtr GenerateX448Key(std::string& err) {
    return GenerateByName("X448", "Failed to create X448 context", "X448 key generation failed", err);
}

EvpPkeyPtr GenerateFfdheKey(int dhBits, std::string& err) {
    const char* group = nullptr;
    // Each allowed size names one fixed group: 3072 selects ffdhe3072, while 1024 or any other
    // unlisted size fails before OpenSSL is called.
    switch (dhBits) {
        case 2048:
            group = "ffdhe2048";
            break;
        case 3072:
            group = "ffdhe3072";
            break;
        case 4096:
            group = "ffdhe4096";
            break;
        case 6144:
            group = "ffdhe6144";
            break;
        case 8192:
            group = "ffdhe8192";
            break;
        default:
            return NoKey(err, "Unsupported DH size for FFDHE");
    }
    ERR_clear_error();
    EvpPkeyCtxPtr paramCtx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    if (!paramCtx) return NoKey(err, "DH: create param ctx failed");
    if (EVP_PKEY_paramgen_init(paramCtx.get()) <= 0) return NoKey(err, "DH: paramgen_init failed");
    // The group name is set on the parameter context before paramgen, so the parameters come from
    // that named group.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_PKEY_CTX_set_params(paramCtx.get(), params) <= 0)
        return NoKey(err, std::string("DH: set group failed for ") + group);
    EVP_PKEY* rawParams = nullptr;
    if (EVP_PKEY_paramgen(paramCtx.get(), &rawParams) <= 0 || rawParams == nullptr)
        return NoKey(err, "DH: param generation failed");
    EvpPkeyPtr groupParams(rawParams);
    EvpPkeyPtr key;
    // A failed context and a failed init share one message.
    switch (KeyFromParams(groupParams.get(), key)) {
        case FromParamsStep::kOk:
            return key;
        case FromParamsStep::kCtx:
        case FromParamsStep::kInit:
            return NoKey(err, "DH: keygen_init failed");
        default:
            return NoKey(err, "DH: keygen failed");
    }
}

EvpPkeyPtr GenerateDhKey(int dhBits, std::string& err) {
    // Only a lower bound is enforced; any size from 2048 up goes to parameter generation.
    if (dhBits < 2048) return NoKey(err, "GenerateDhKey: dhBits must be >= 2048");
    ERR_clear_error();
    EvpPkeyCtxPtr paramCtx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    if (!paramCtx) return NoDhKey(err, "GenerateDhKey: failed to create DH param context");
    // The prime length can be set only after paramgen_init.
    if (EVP_PKEY_paramgen_init(paramCtx.get()) <= 0 ||
        EVP_PKEY_CTX_set_dh_paramgen_prime_len(paramCtx.get(), dhBits) <= 0)
        return NoDhKey(err, "GenerateDhKey: DH paramgen init/prime_len failed");
    EVP_PKEY* rawParams = nullptr;
    if (EVP_PKEY_paramgen(paramCtx.get(), &rawParams) <= 0 || rawParams == nullptr)
        return NoDhKey(err, "GenerateDhKey: DH parameter generation failed");
    EvpPkeyPtr params(rawParams);
    EvpPkeyPtr key;
    // Every step has its own message, each carrying the newest queued error through NoDhKey.
    switch (KeyFromParams(params.get(), key)) {
        case FromParamsStep::kOk:
            return key;
        case FromParamsStep::kCtx:
            return NoDhKey(err, "GenerateDhKey: failed to create DH keygen context");
        case FromParamsStep::kInit:
            return NoDhKey(err, "GenerateDhKey: EVP_PKEY_keygen_init failed");
        default:
            return NoDhKey(err, "GenerateDhKey: DH key generation failed");
    }
}

const char* CurveNameAt(int index) {
    // The index is checked before curveNames is read, so a bad index gives null and GenerateEcKey
    // then fails.
    if (!IsValidEcCurve(index)) return nullptr;
    return curveNames[index];
}

EvpPkeyPtr GenerateSelectedDhKey(std::string& err) {
    // Both routes read app.dhBits: 3072 gives ffdhe3072 with FFDHEgroup set, or fresh 3072-bit
    // parameters without it.
    return app.FFDHEgroup ? GenerateFfdheKey(app.dhBits, err) : GenerateDhKey(app.dhBits, err);
}

// Only RSA takes its size from the caller; every other type reads its settings from app.
EvpPkeyPtr GenerateSelectedKey(int rsaBits, std::string& err) {
    switch (app.keyType) {
        case kKeyRsa:
            return GenerateRsaKey(rsaBits, err);
        case kKeyEc:
            return GenerateEcKey(CurveNameAt(app.selectedCurveIndex), err);
        case kKeyDsa:
            return GenerateDsaKey(app.dsaBits, err);
        case kKeyDh:
            return GenerateSelectedDhKey(err);
        case kKeyX25519:
            return GenerateX25519Key(err);
        case kKeyX448:
            return GenerateX448Key(err);
        case kKeyEd25519:
            return GenerateEd25519Key(err);
        case kKeyEd448:
            return GenerateEd448Key(err);
        default:
            return NoKey(err, "Unknown key type");
    }
}
