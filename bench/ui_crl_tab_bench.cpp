// CPU time of one frame of the CRL tab, headless, with 100,000 database entries and the certificate list
// open (the selected entry near the end). Prints frame_ms= (mean CPU per frame of the main window).
//   build/bench/ui_crl_tab_bench [--entries N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/startup.h"
#include "settings/app_state.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"

namespace {

// Set only by --entries in main, before any benchmark runs, and never below 0. totalCpu and
// totalFrames add up every timed frame across all runs and repetitions of BM_CrlTabFrame, so the
// frame_ms printed at the end is the mean over all of them.
long entries = 100000;
double totalCpu = 0;
long totalFrames = 0;

// Only the calling thread's CPU time, so time spent waiting or in other threads of the process is
// not part of the figure.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Serials start at 0x10000000 so each is eight hex digits. Every tenth entry is revoked and the
// one after it expired; the rest are valid. For example, i = 10 gives the label "[R] 1000000A
// (revoked) - /O=Certavo Bench/CN=host-10.example".
void FillEntries() {
    app.indexEntries.clear();
    app.indexEntries.reserve(static_cast<std::size_t>(entries));
    char serial[32];
    for (long i = 0; i < entries; ++i) {
        std::snprintf(serial, sizeof serial, "%08lX", 0x10000000L + i);
        const char* status = i % 10 == 0 ? "R" : (i % 10 == 1 ? "E" : "V");
        const std::string subject = "/O=Certavo Bench/CN=host-" + std::to_string(i) + ".example";
        std::string label = std::string("[") + status + "] " + serial;
        if (i % 10 == 0) label += " (revoked)";
        if (i % 10 == 1) label += " (expired)";
        app.indexEntries.push_back({status, serial, subject, label + " - " + subject});
    }
    // With 100,000 entries this selects index 99,997, the third from the end.
    app.selectedIndexEntry = static_cast<int>(entries) - 3;
}

void BM_CrlTabFrame(benchmark::State& state) {
    ResetAppState();
    app.usePKI = app.pkiReady = true;
    UiHarness ui;
    // Two frames before each click, so the item to click has been drawn and is known to the
    // harness.
    ui.Frames(2);
    if (!ui.Click("CRL")) {
        state.SkipWithError("no CRL tab");
        return;
    }
    FillEntries();
    ui.Frames(2);
    // With no entries the list is not opened, and the popup check after timing is skipped as well.
    if (entries > 0 && !ui.Click("##CRL_CertList")) {
        state.SkipWithError("no certificate list");
        return;
    }
    // The mouse is parked far outside the window so that no hover changes from one frame to the
    // next. The ten frames let the opened list settle before timing starts.
    ui.MoveMouse(ImVec2(-FLT_MAX, -FLT_MAX));
    ui.Frames(10);
    // Manual time from the thread's CPU clock, so NewFrame and Render stay outside the figure.
    for (auto _ : state) {
        ui.BeginFrame();
        const double start = ThreadCpuSeconds();
        RenderGUI();
        const double cpu = ThreadCpuSeconds() - start;
        ui.EndFrame();
        state.SetIterationTime(cpu);
        totalCpu += cpu;
        ++totalFrames;
    }
    // The popup must still be open after timing; otherwise the figures would describe a closed
    // list.
    if (!ui.PopupOpen("##Combo_00") && entries > 0) state.SkipWithError("the list closed");
}
BENCHMARK(BM_CrlTabFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        // --entries and its value are taken out, and the remaining arguments are packed down so
        // that benchmark::Initialize never sees them.
        if (std::string(argv[i]) == "--entries" && i + 1 < argc)
            entries = std::max(0L, std::strtol(argv[++i], nullptr, 10));
        else
            argv[out++] = argv[i];
    }
    argc = out;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("entries=%ld\n", entries);
    // Mean milliseconds per frame; for example, 2.5 s of CPU over 1000 frames prints 2.5000.
    std::printf("frame_ms=%.4f\n", totalFrames > 0 ? totalCpu * 1000.0 / static_cast<double>(totalFrames) : 0.0);
    return 0;
}
