// Font atlas build cost with the CJK merge on, at the default and the largest size.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "platform/fonts.h"
#include "settings/app_state.h"
#include "ui/fonts.h"

// Loads a Latin font plus one Chinese CJK font from fixed system paths, at the pixel size given by
// the benchmark argument; each iteration reloads the fonts and fetches the texture.
static void BM_LoadFontsCjk(benchmark::State& state) {
    ImGui::CreateContext();
    FontFileTable table;
    table.latin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    table.cjk[kCjkChinese][0] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    SetFontFilesForTesting(table);
    app.loadCjkGlyphs = true;
    int w = 0, h = 0;
    for (auto _ : state) {
        LoadFonts(static_cast<float>(state.range(0)));
        unsigned char* pixels = nullptr;
        // Fetching RGBA data makes ImGui build the atlas if it is not built; the last width and
        // height become counters.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["tex_w"] = w;
    state.counters["tex_h"] = h;
    ImGui::DestroyContext();
}
BENCHMARK(BM_LoadFontsCjk)->Arg(17)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
