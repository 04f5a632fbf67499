// The System Info text, the memory bar and the logo's fit.
#include "ui/sysinfo_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kHourMs = 3600ull * 1000;

SysInfoValues FullRecord() {
    SysInfoValues v;
    v.gpuName = "llvmpipe (LLVM 15.0.6, 256 bits)";
    v.vramMiB = 2048;
    v.cpuBrand = "Intel(R) Xeon(R) CPU @ 2.20GHz";
    v.architecture = "x64";
    v.cores = 8;
    v.ramUsedBytes = 6 * kGiB;
    v.ramTotalBytes = 8 * kGiB;
    v.uptimeMs = 3 * kHourMs + 25 * 60 * 1000 + 7 * 1000 + 999;
    v.user = "vesk";
    v.host = "build-host";
    v.imguiVersion = "1.86";
    v.framerate = 59.5f;
    v.displayWidth = 1600;
    v.displayHeight = 1000;
    return v;
}

TEST(FormatSysInfo, TwelveLinesInTheirOrder) {
    EXPECT_EQ(FormatSysInfo(FullRecord()),
              "GPU: llvmpipe (LLVM 15.0.6, 256 bits)\n"
              "VRAM: 2048 MB\n"
              "CPU: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
              "Architecture: x64\n"
              "Cores: 8\n"
              "RAM: 6 / 8 GB (75%)\n"
              "Uptime: 3h 25m 7s\n"
              "User: vesk\n"
              "Computer: build-host\n"
              "ImGui Version: 1.86\n"
              "Framerate: 59.5\n"
              "Resolution: 1600 x 1000\n");
}

TEST(FormatSysInfo, OneLinePerValue) {
    struct Case {
        const char* name;
        void (*change)(SysInfoValues&);
        const char* line;
    } const cases[] = {
        {"30 hours do not wrap", [](SysInfoValues& v) { v.uptimeMs = 30 * kHourMs; }, "Uptime: 30h 0m 0s\n"},
        {"a third of a GiB in six digits",
         [](SysInfoValues& v) {
             v.ramUsedBytes = kGiB / 3;
             v.ramTotalBytes = kGiB;
         },
         "RAM: 0.333333 / 1 GB (33%)\n"},
        // A failed memory query leaves total 0: no 0 / 0 percentage.
        {"unknown memory",
         [](SysInfoValues& v) {
             v.ramUsedBytes = 0;
             v.ramTotalBytes = 0;
         },
         "RAM: 0 / 0 GB (0%)\n"},
        {"no video memory reported", [](SysInfoValues& v) { v.vramMiB = 0; }, "VRAM: 0 MB\n"},
        {"no frame yet",
         [](SysInfoValues& v) {
             v.framerate = 0;
             v.displayWidth = v.displayHeight = 0;
         },
         "Framerate: 0\nResolution: 0 x 0\n"},
    };
    for (const Case& c : cases) {
        SysInfoValues v = FullRecord();
        c.change(v);
        EXPECT_NE(FormatSysInfo(v).find(c.line), std::string::npos) << c.name << "\n" << FormatSysInfo(v);
    }
}

TEST(FormatSysInfo, UptimeBullet) {
    EXPECT_EQ(UptimeBullet(30 * kHourMs), "Uptime: 30:00:00");
    EXPECT_EQ(UptimeBullet(3 * kHourMs + 25 * 60 * 1000 + 7 * 1000), "Uptime: 03:25:07");
    EXPECT_EQ(UptimeBullet(0), "Uptime: 00:00:00");
}

TEST(MemoryBar, ColourAndOverlayByRatio) {
    const ImVec4 green(0.2f, 0.8f, 0.2f, 1.0f), orange(1.0f, 0.7f, 0.2f, 1.0f), red(1.0f, 0.3f, 0.2f, 1.0f);
    struct Case {
        double ratio;
        ImVec4 colour;
        const char* overlay;
    } const cases[] = {
        {0.59, green, "59%"},   {0.6, orange, "60%"}, {0.75, orange, "75%"},
        {0.849, orange, "84%"}, {0.85, red, "85%"},   {1.0, red, "100%"},
    };
    for (const Case& c : cases) {
        const ImVec4 got = MemoryBarColour(c.ratio);
        EXPECT_TRUE(got.x == c.colour.x && got.y == c.colour.y && got.z == c.colour.z && got.w == c.colour.w)
            << c.ratio;
        EXPECT_EQ(MemoryOverlay(c.ratio), c.overlay) << c.ratio;
    }
    EXPECT_EQ(MemoryRatio(6 * kGiB, 8 * kGiB), 0.75);
    EXPECT_EQ(MemoryRatio(0, 0), 0.0);
    EXPECT_EQ(MemoryOverlay(MemoryRatio(0, 0)), "0%");
}

TEST(FitLogo, ShrinksToTheSpaceAndCentresButNeverEnlarges) {
    struct Case {
        float availW, availH;
        int w, h;
        bool drawn;
        float width, height, offset;
    } const cases[] = {
        {500, 800, 1024, 1024, true, 500, 500, 0},
        {2000, 1500, 1024, 1024, true, 1024, 1024, 488},
        {0, 800, 1024, 1024, false, 0, 0, 0},
        {-10, 800, 1024, 1024, false, 0, 0, 0},  // the second column left of the cursor in an 800-px window
        {800, 0, 1024, 1024, false, 0, 0, 0},
        {0.5f, 800, 1024, 1024, false, 0, 0, 0},  // a drawn side under one pixel
        {800, 800, 0, 0, false, 0, 0, 0},         // nothing decoded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.availW << " x " << c.availH);
        const auto fit = FitLogo(c.availW, c.availH, c.w, c.h);
        ASSERT_EQ(fit.has_value(), c.drawn);
        if (!fit) continue;
        EXPECT_FLOAT_EQ(fit->size.x, c.width);
        EXPECT_FLOAT_EQ(fit->size.y, c.height);
        EXPECT_FLOAT_EQ(fit->offsetX, c.offset);
    }
}

}  // namespace
