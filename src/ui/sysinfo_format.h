// The pure parts of the System Info and About tabs: the collected text, the memory bar, the logo's fit.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

struct SysInfoValues {
    std::string gpuName;
    unsigned long long vramMiB = 0;
    std::string cpuBrand;
    std::string architecture;
    unsigned long cores = 0;
    std::uint64_t ramUsedBytes = 0;
    std::uint64_t ramTotalBytes = 0;
    std::uint64_t uptimeMs = 0;
    std::string user;
    std::string host;
    std::string imguiVersion;
    float framerate = 0;
    float displayWidth = 0;
    float displayHeight = 0;
};

// The twelve lines of the System Info text, each ended by "\n"; floats in the stream's default format.
std::string FormatSysInfo(const SysInfoValues& values);

// used / total; 0 when the total is unknown (0), so nothing below divides by zero.
double MemoryRatio(std::uint64_t used, std::uint64_t total);
// The ratio as a whole percentage and "%", the bar's overlay.
std::string MemoryOverlay(double ratio);
// Green below 0.6, orange below 0.85, red from there.
ImVec4 MemoryBarColour(double ratio);

struct UptimeParts {
    std::uint64_t hours;  // not wrapped at 24
    int minutes, seconds;
};
UptimeParts SplitUptime(std::uint64_t ms);
// The tab's bullet: "Uptime: HH:MM:SS", hours past 24 as they are.
std::string UptimeBullet(std::uint64_t ms);

struct LogoFit {
    ImVec2 size;
    float offsetX;  // half the free width, 0 when there is none
};
// The logo scaled to the space without enlarging it; nothing when it would not show (no space, no image).
std::optional<LogoFit> FitLogo(float availWidth, float availHeight, int width, int height);
