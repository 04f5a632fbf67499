// The cost of one key-derivation iteration per function, for the weights of util/key_derivation_bound.cpp: PBKDF2
// with each PRF for a 32-byte (AES-256) key, the PKCS#12 PBE's key and IV (3DES), the PKCS#5 v1 PBE, and the
// PKCS#12 MAC's key with each digest. Compare each time per iteration with PBKDF2/hmacWithSHA256; the weights
// round the ratios up.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

constexpr int kIterations = 20000;
const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void LoadProviders() {
    static const bool loaded = OSSL_PROVIDER_load(nullptr, "default") && OSSL_PROVIDER_load(nullptr, "legacy");
    (void)loaded;
}

void BM_Pbkdf2(benchmark::State& state, const char* digest) {
    LoadProviders();
    const EVP_MD* md = EVP_get_digestbyname(digest);
    if (md == nullptr) {
        state.SkipWithError("digest not available");
        return;
    }
    unsigned char key[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(PKCS5_PBKDF2_HMAC("pw", 2, kSalt, sizeof kSalt, kIterations, md, sizeof key, key));
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA256, "SHA256")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA1, "SHA1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA224, "SHA224")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA384, "SHA384")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA512, "SHA512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA512_224, "SHA512-224")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA512_256, "SHA512-256")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSHA3_256, "SHA3-256")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithMD5, "MD5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pbkdf2, hmacWithSM3, "SM3")->Unit(benchmark::kMillisecond);

// pkcs12 -legacy's keys: a 24-byte 3DES key and an 8-byte IV, each its own derivation.
void BM_Pkcs12Pbe(benchmark::State& state) {
    LoadProviders();
    unsigned char key[24], iv[8];
    for (auto _ : state) {
        PKCS12_key_gen_utf8("pw", 2, const_cast<unsigned char*>(kSalt), 8, PKCS12_KEY_ID, kIterations, sizeof key, key,
                            EVP_sha1());
        PKCS12_key_gen_utf8("pw", 2, const_cast<unsigned char*>(kSalt), 8, PKCS12_IV_ID, kIterations, sizeof iv, iv,
                            EVP_sha1());
        benchmark::DoNotOptimize(key);
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_Pkcs12Pbe)->Unit(benchmark::kMillisecond);

// PKCS#5 v1 (pbeWithMD5AndDES-CBC): the library's own key and IV setup.
void BM_Pkcs5v1Pbe(benchmark::State& state) {
    LoadProviders();
    X509_ALGOR* alg = PKCS5_pbe_set(NID_pbeWithMD5AndDES_CBC, kIterations, kSalt, 8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) benchmark::DoNotOptimize(EVP_PBE_CipherInit(alg->algorithm, "pw", 2, alg->parameter, ctx, 0));
    EVP_CIPHER_CTX_free(ctx);
    X509_ALGOR_free(alg);
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK(BM_Pkcs5v1Pbe)->Unit(benchmark::kMillisecond);

// The PKCS#12 MAC key (PKCS12_verify_mac derives it so before one HMAC over the safe): one digest-sized block.
void BM_Pkcs12MacKey(benchmark::State& state, const char* digest) {
    LoadProviders();
    const EVP_MD* md = EVP_get_digestbyname(digest);
    if (md == nullptr) {
        state.SkipWithError("digest not available");
        return;
    }
    unsigned char key[EVP_MAX_MD_SIZE];
    for (auto _ : state)
        benchmark::DoNotOptimize(PKCS12_key_gen_utf8("pw", 2, const_cast<unsigned char*>(kSalt), 8, PKCS12_MAC_ID,
                                                     kIterations, EVP_MD_get_size(md), key, md));
    state.SetItemsProcessed(state.iterations() * kIterations);
}
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sha1, "SHA1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sha256, "SHA256")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sha384, "SHA384")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sha512, "SHA512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sha512_224, "SHA512-224")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sha3_256, "SHA3-256")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sha3_512, "SHA3-512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, md5, "MD5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pkcs12MacKey, sm3, "SM3")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
