// Loading a large .cnf with an unclosed "[" near the top: the load must stay linear in the file size.
#include <benchmark/benchmark.h>

#include <string>

#include "cnf/cnf_load.h"
#include "settings/app_state.h"
#include "support/temp_dir.h"

namespace {

void BM_LoadCnfUnclosedBracket(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::string text = "# [ unclosed\r\n[ v3_req ]\r\n";
    while (text.size() < size) text += "key_" + std::to_string(text.size()) + " = [ value ]\r\n";
    TempDir dir;
    const std::string path = dir / "bench.cnf";
    WriteTestFile(path, text);
    for (auto _ : state) {
        bool ok = LoadCnfIntoEditor(path.c_str());
        benchmark::DoNotOptimize(ok);
        ListCnfSections(app.cnfEditorText);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadCnfUnclosedBracket)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
