// The CA database at scale, side by side with the openssl tool: listing and CRL generation in-process
// against "openssl ca -gencrl" on a copy of the same directory.
//   ca_crl_bench [--entries N] [--revoked-percent P] [--keep DIR] [benchmark flags]
// Prints listing_ms=, gencrl_ms=, openssl_gencrl_ms= (best of 3), ratio_listing= and ratio_gencrl=
// (ours / openssl), then the peak memory of one listing and one CRL generation, each in a fresh process as
// openssl's is: index_kb=, listing_max_rss_kb=, gencrl_max_rss_kb=, openssl_gencrl_max_rss_kb= and
// ratio_gencrl_rss=.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ca/ca_directory.h"
#include "ca/revocation.h"
#include "generation/crl.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "support/ca_fixtures.h"

namespace fs = std::filesystem;
using namespace ca_test;

namespace {

struct Options {
    long entries = 100000;
    long revokedPercent = 10;
    std::string keep;
};

Options opts;
std::string caDir, opensslDir, opensslConfig;
double bestListing = 1e300, bestGencrl = 1e300, bestOpenssl = 1e300;

void BuildCa(const std::string& dir) {
    if (!InitCaDirectory(dir)) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), app.statusText.c_str());
        std::exit(1);
    }
    WriteNewCa(dir, "/O=Certavo Bench/CN=Bench CA");
    std::string index;
    index.reserve(static_cast<std::size_t>(opts.entries) * 80);
    char line[256];
    for (long i = 0; i < opts.entries; ++i) {
        // Distinct serials of an even digit count, as BN_bn2hex writes them.
        const bool revoked = opts.revokedPercent > 0 && (i * opts.revokedPercent) % 100 < opts.revokedPercent;
        std::snprintf(line, sizeof line,
                      "%s\t301231235959Z\t%s\t%08lX\tunknown\t/O=Certavo Bench/CN=host-%ld.example\n",
                      revoked ? "R" : "V", revoked ? "260101120000Z" : "", 0x10000000L + i, i);
        index += line;
    }
    WriteTestFile(dir + "/index.txt", index);
}

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_LoadIndexCertificates(benchmark::State& state) {
    app.caBaseDir = caDir;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LoadIndexCertificates();
        const double ms = Millis(std::chrono::steady_clock::now() - start);
        bestListing = std::min(bestListing, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["entries"] = static_cast<double>(app.indexEntries.size());
}

void BM_GenerateCrl(benchmark::State& state) {
    app.caBaseDir = caDir;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = GenerateCrl("sha256", 7);
        const double ms = Millis(std::chrono::steady_clock::now() - start);
        if (!ok) state.SkipWithError(app.statusText.c_str());
        bestGencrl = std::min(bestGencrl, ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_OpensslGencrl(benchmark::State& state) {
    const std::string command = "openssl ca -config " + ShellQuote(opensslConfig) + " -gencrl -out " +
                                ShellQuote(opensslDir + "/crl/crl.pem") + " >/dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = RunCommand(command);
        const double ms = Millis(std::chrono::steady_clock::now() - start);
        if (rc != 0) state.SkipWithError("openssl ca -gencrl failed");
        bestOpenssl = std::min(bestOpenssl, ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

// The peak resident size of argv run in a new process, in KiB; -1 when it fails. The child's peak starts at
// what this process holds when it forks (a vfork would pass on this process's own peak), so call it while small.
long MaxRssOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// The child of MaxRssOf for our side: one listing or one CRL generation of dir, nothing else.
int RunOnce(const std::string& what, const std::string& dir) {
    app.caBaseDir = dir;
    if (what == "listing") {
        LoadIndexCertificates();
        return app.indexEntries.empty() ? 1 : 0;
    }
    return GenerateCrl("sha256", 7) ? 0 : 1;
}

// Takes our flags out of argv before Google Benchmark sees the rest.
void ParseOptions(int& argc, char** argv) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--entries" || arg == "--revoked-percent" || arg == "--keep") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--entries") opts.entries = std::max(0L, std::strtol(value, nullptr, 10));
            if (arg == "--revoked-percent") opts.revokedPercent = std::clamp(std::strtol(value, nullptr, 10), 0L, 100L);
            if (arg == "--keep") opts.keep = value;
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc == 4 && std::strcmp(argv[1], "--run-once") == 0) return RunOnce(argv[2], argv[3]);
    ParseOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<TempDir> scratch;
    std::string root;
    if (opts.keep.empty()) {
        scratch = std::make_unique<TempDir>();
        root = scratch->path();
    } else {
        root = fs::absolute(opts.keep).string();
        fs::create_directories(root);
    }
    caDir = root + "/demoCA";
    BuildCa(caDir);
    // openssl works on its own copy, so both start from the same crlnumber and index.txt.
    opensslDir = root + "/openssl-copy/demoCA";
    fs::create_directories(fs::path(opensslDir).parent_path());
    fs::copy(caDir, opensslDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    opensslConfig = WriteOpenSslCaConfig(opensslDir);

    // Before the benchmarks fill this process.
    std::error_code ec;
    const auto indexSize = fs::file_size(caDir + "/index.txt", ec);
    const bool sized = !ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    const long listingRss = MaxRssOf({self, "--run-once", "listing", caDir});
    const long gencrlRss = MaxRssOf({self, "--run-once", "gencrl", caDir});
    const long opensslRss =
        MaxRssOf({"openssl", "ca", "-config", opensslConfig, "-gencrl", "-out", opensslDir + "/crl/crl.pem"});

    benchmark::RegisterBenchmark("LoadIndexCertificates", BM_LoadIndexCertificates)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GenerateCrl", BM_GenerateCrl)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("openssl_ca_gencrl", BM_OpensslGencrl)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("entries=%ld revoked_percent=%ld\n", opts.entries, opts.revokedPercent);
    std::printf("listing_ms=%.2f\n", bestListing);
    std::printf("gencrl_ms=%.2f\n", bestGencrl);
    std::printf("openssl_gencrl_ms=%.2f\n", bestOpenssl);
    std::printf("ratio_listing=%.3f\n", bestListing / bestOpenssl);
    std::printf("ratio_gencrl=%.3f\n", bestGencrl / bestOpenssl);
    std::printf("index_kb=%lld\n", sized ? static_cast<long long>(indexSize / 1024) : -1LL);
    std::printf("listing_max_rss_kb=%ld\n", listingRss);
    std::printf("gencrl_max_rss_kb=%ld\n", gencrlRss);
    std::printf("openssl_gencrl_max_rss_kb=%ld\n", opensslRss);
    std::printf("ratio_gencrl_rss=%.3f\n", static_cast<double>(gencrlRss) / static_cast<double>(opensslRss));
    if (!opts.keep.empty()) std::printf("kept=%s\n", caDir.c_str());
    return 0;
}
