// Registering an issued certificate into a CA that has issued many: the copy into newcerts/ and the line in
// index.txt, against a newcerts/ of 0 to 100,000 files, with an empty index.txt or one line per file.
//   register_bench [benchmark flags]
// Each iteration registers one certificate under a fresh serial, so the folder and the database grow by one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ca/ca_directory.h"
#include "ca/register.h"
#include "support/ca_fixtures.h"

using namespace ca_test;

namespace {

// A CA folder whose newcerts/ holds files copies and whose index.txt lists lines records.
void FillCa(const std::string& dir, long files, long lines) {
    if (!InitCaDirectory(dir)) {
        std::fprintf(stderr, "cannot create %s\n", dir.c_str());
        std::exit(1);
    }
    char name[64];
    for (long i = 0; i < files; ++i) {
        std::snprintf(name, sizeof name, "/newcerts/%08lX.pem", 0x10000000L + i);
        WriteTestFile(dir + name, "copy\n");
    }
    std::string index;
    char line[160];
    for (long i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "V\t301231235959Z\t\t%08lX\tunknown\t/O=Certavo Bench/CN=host-%ld.example\n",
                      0x10000000L + i, i);
        index += line;
    }
    WriteTestFile(dir + "/index.txt", index);
}

// Standard output goes nowhere while it lives: each registration prints a line there.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

void BM_RegisterIntoLargeCa(benchmark::State& state) {
    const long files = state.range(0);
    const long lines = state.range(1) != 0 ? files : 0;
    TempDir tmp;
    const std::string dir = tmp / "demoCA";
    FillCa(dir, files, lines);
    EvpPkeyPtr caKey = MakeKey("EC");
    CertParams caParams;
    caParams.subject = "/CN=Bench CA";
    caParams.isCa = true;
    X509Ptr caCert = MakeCert(caParams, caKey.get(), nullptr, nullptr);
    EvpPkeyPtr leafKey = MakeKey("EC");
    CertParams params;
    params.subject = "/O=Certavo Bench/CN=issued.example";
    X509Ptr cert = MakeCert(params, leafKey.get(), caCert.get(), caKey.get());
    BignumPtr serial(BN_new());
    long next = 0x20000000L;
    bool ok = true;
    {
        const QuietStdout quiet;
        for (auto _ : state) {
            BN_set_word(serial.get(), static_cast<BN_ULONG>(next++));
            BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
            ok = RegisterIssuedCertificate(cert.get(), dir) && ok;
        }
    }
    if (!ok) state.SkipWithError("a registration failed");
    state.counters["newcerts_files"] = static_cast<double>(files);
    state.counters["index_lines"] = static_cast<double>(lines);
}
// Arguments: files in newcerts/, then 1 for one index line per file (0: an empty index.txt).
BENCHMARK(BM_RegisterIntoLargeCa)
    ->Args({0, 0})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
