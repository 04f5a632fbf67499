// CPU time of one RenderGUI call per tab, headless (no renderer), between NewFrame and Render.
//   build/bench/bench_frame --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <cfloat>
#include <ctime>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "settings/app_state.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"

namespace {

const char* const kTabs[] = {"Profiles",        "Certificate", "Command Preview", "Command Output",
                             ".cnf Editor",     "Section Builder", "History",     "Inspect",
                             "CRL",             "Verify",      "About",           "System Info"};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_RenderGUI(benchmark::State& state, std::string tab) {
    ResetAppState();
    app.usePKI = app.pkiReady = app.showSystemInfo = true;
    UiHarness ui;
    ui.Frames(2);
    if (!ui.HasWidget(tab)) {
        state.SkipWithError("tab not shown");
        return;
    }
    ui.ClickAt(ui.WidgetCenter(tab), nullptr);
    ui.MoveMouse(ImVec2(-FLT_MAX, -FLT_MAX));
    ui.Frames(60);
    if (app.activeTabName != tab) {
        state.SkipWithError("tab not selected");
        return;
    }
    // Manual time from the thread's CPU clock, so NewFrame and Render stay outside the figure.
    for (auto _ : state) {
        ui.BeginFrame();
        const double start = ThreadCpuSeconds();
        RenderGUI();
        state.SetIterationTime(ThreadCpuSeconds() - start);
        ui.EndFrame();
    }
}

// Google Benchmark's aggregates include the median; only the aggregates are reported.
void Median(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

const bool registered = [] {
    for (const char* tab : kTabs)
        Median(benchmark::RegisterBenchmark(("RenderGUI/" + std::string(tab)).c_str(), BM_RenderGUI, tab));
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
