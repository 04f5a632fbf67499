// InspectCertificate + ToJson per call against the in-process work of `openssl x509 -text -noout`
// (PEM_read_bio_X509 + X509_print_ex into a memory BIO), on one RSA-2048 certificate with SAN and four
// extensions. Prints ours / openssl last.
//   inspect_bench [CERT.pem] [benchmark flags]
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "inspect/cert_inspect.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "support/cert_fixtures.h"
#include "support/temp_dir.h"
#include "util/ossl_ptr.h"

namespace {

// Path that both benchmarks read; main sets it before they run, either from argv[1] or to a
// certificate generated in the temporary directory.
std::string g_cert;

void BM_CertavoInspectJson(benchmark::State& state) {
    std::string failure;
    for (auto _ : state) {
        // Each iteration reads and parses the file again before serializing, as the openssl side
        // also opens the file every time, so file input counts on both sides.
        if (!InspectCertificate(g_cert.c_str(), failure)) {
            state.SkipWithError(failure.c_str());
            break;
        }
        std::string json = app.inspectedCert->ToJson();
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_CertavoInspectJson);

void BM_OpensslX509Text(benchmark::State& state) {
    for (auto _ : state) {
        BioPtr in(BIO_new_file(g_cert.c_str(), "r"));
        X509Ptr cert(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!cert) {
            state.SkipWithError("cannot read the certificate");
            break;
        }
        BioPtr out(BIO_new(BIO_s_mem()));
        // The printed text stays in the memory BIO; only the pointer to it goes through
        // DoNotOptimize.
        X509_print_ex(out.get(), cert.get(), XN_FLAG_ONELINE, 0);
        char* data = nullptr;
        benchmark::DoNotOptimize(BIO_get_mem_data(out.get(), &data));
    }
}
BENCHMARK(BM_OpensslX509Text);

// Keeps the console output and remembers the time per iteration of each run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the adjusted real time per iteration of each plain run by benchmark name, skipping
    // aggregate rows and runs with no iterations; a later run of the same name replaces the
    // earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                perCall[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> perCall;
};

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    TempDir dir;
    // A first argument not starting with '-' is taken as the certificate and removed, so Google
    // Benchmark never sees it; otherwise a self-signed RSA certificate with SAN, key usage and
    // extended key usage is made in dir, which lives until main returns.
    if (argc > 1 && argv[1][0] != '-') {
        g_cert = argv[1];
        --argc;
        ++argv;
    } else {
        g_cert = dir / "bench.pem";
        certfix::MakeKey(dir / "rsa.key", "rsa");
        certfix::MakeSelfSigned(g_cert, dir / "rsa.key", "/C=DE/O=Bench Org/CN=bench.example",
                                "-sha256 -addext " +
                                    ShellQuote("subjectAltName=DNS:bench.example,DNS:www.bench.example") +
                                    " -addext " + ShellQuote("keyUsage=critical,digitalSignature,keyEncipherment") +
                                    " -addext " + ShellQuote("extendedKeyUsage=serverAuth,clientAuth"));
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // For a name with no recorded run, operator[] yields 0, so the ratio prints only when both
    // times are positive.
    double ours = reporter.perCall["BM_CertavoInspectJson"];
    double openssl = reporter.perCall["BM_OpensslX509Text"];
    if (ours > 0 && openssl > 0) std::printf("ratio (ours / openssl): %.2f\n", ours / openssl);
    benchmark::Shutdown();
    return 0;
}
