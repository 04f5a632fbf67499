// CPU time of one RenderGUI call per tab, headless (no renderer), between NewFrame and Render.
//   build/bench/bench_frame
// The window is made tall enough to show every widget of a tab, so nothing is skipped by clipping; the History
// list keeps its own 200-pixel region, so a long history draws only the rows in view there.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <openssl/evp.h>

#include <cfloat>
#include <ctime>
#include <string>

#include "settings/app_state.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"
#include "util/text_copy.h"

namespace {

const char* const kTabs[] = {"Profiles",    "Certificate",     "Command Preview", "Command Output",
                             ".cnf Editor", "Section Builder", "History",         "Inspect",
                             "CRL",         "Verify",          "About",           "System Info"};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The Certificate tab at its fullest: a CA type (both subjects), PKCS#12 and PKCS#8 groups, every header open.
void OpenCertificateForm(UiHarness& ui) {
    app.certType = 3;
    app.pfxEnabled = true;
    app.exportAsPkcs8 = true;
    ui.Frames(3);
    for (const char* header : {"Advanced Subject Fields", "Advanced CA Subject Fields", "PEM Encryption Settings",
                               "PKCS#8 Encryption Settings"})
        if (ui.HasWidget(header)) ui.Click(header);
}

void BM_RenderGUI(benchmark::State& state, std::string tab, int historyEntries) {
    ResetAppState();
    for (int i = 0; i < historyEntries; ++i)
        app.commandHistory.push_back("openssl genrsa -out \"key" + std::to_string(i) + ".pem\" 2048");
    CopyBounded(app.exeDir, CERTAVO_BIN_DIR);
    app.pkcs8EvpCipher = EVP_aes_256_cbc();
    app.usePKI = app.pkiReady = app.showSystemInfo = true;
    UiHarness ui(ImVec2(1700, 3400));
    ui.Frame();
    ui.Frame([] {
        ImGui::SetWindowPos(kMainWindowTitle, ImVec2(0, 0));
        ImGui::SetWindowSize(kMainWindowTitle, ImVec2(1650, 3300));
        RenderGUI();
    });
    ui.Frame();
    if (!ui.HasWidget(tab)) {
        state.SkipWithError("tab not shown");
        return;
    }
    ui.Click(tab);
    if (tab == "Certificate") {
        OpenCertificateForm(ui);
        for (const char* inside : {"##subject_serial", "##CA_subject_serial", "PBE Iterations", "PKCS#8 PBE Cipher"})
            if (!ui.HasWidget(inside)) {
                state.SkipWithError(("header not open: " + std::string(inside)).c_str());
                return;
            }
    }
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
        Median(benchmark::RegisterBenchmark(("RenderGUI/" + std::string(tab)).c_str(), BM_RenderGUI, tab, 0));
    // A long history.log: the list draws only the rows in view.
    Median(benchmark::RegisterBenchmark("RenderGUI/History/10000 entries", BM_RenderGUI, "History", 10000));
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
