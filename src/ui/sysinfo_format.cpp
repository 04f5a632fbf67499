/*
 * Turns collected system values into the System Info text and the numbers the tabs draw with,
 * without touching ImGui state. It provides the memory ratio with its percentage overlay and bar
 * colour, the uptime split into hours, minutes and seconds, and the logo's scaled size with its
 * centring offset. FormatSysInfo takes its percentage from MemoryRatio, so a zero total prints 0%
 * rather than dividing by zero. FormatSysInfo and UptimeBullet both split uptime through
 * SplitUptime.
 */
#include "ui/sysinfo_format.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

}  // namespace

double MemoryRatio(std::uint64_t used, std::uint64_t total) {
    return total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total);
}

// The cast truncates, so 0.999 shows "99%", not "100%".
std::string MemoryOverlay(double ratio) { return std::to_string(static_cast<int>(ratio * 100.0)) + "%"; }

ImVec4 MemoryBarColour(double ratio) {
    if (ratio < 0.6) return ImVec4(0.2f, 0.8f, 0.2f, 1.0f);
    if (ratio < 0.85) return ImVec4(1.0f, 0.7f, 0.2f, 1.0f);
    return ImVec4(1.0f, 0.3f, 0.2f, 1.0f);
}

UptimeParts SplitUptime(std::uint64_t ms) {
    const std::uint64_t seconds = ms / 1000;
    // Example: 90061000 ms gives 90061 s, hours 25, minutes 61 / 60 = 1 and seconds 1, which is
    // 25:01:01.
    return UptimeParts{ms / 3600000, static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60)};
}

std::string UptimeBullet(std::uint64_t ms) {
    const UptimeParts up = SplitUptime(ms);
    char text[64];
    std::snprintf(text, sizeof text, "Uptime: %02llu:%02d:%02d", static_cast<unsigned long long>(up.hours), up.minutes,
                  up.seconds);
    return text;
}

std::string FormatSysInfo(const SysInfoValues& v) {
    const double ratio = MemoryRatio(v.ramUsedBytes, v.ramTotalBytes);
    const UptimeParts up = SplitUptime(v.uptimeMs);
    std::ostringstream out;
    out << "GPU: " << v.gpuName << "\n";
    out << "VRAM: " << v.vramMiB << " MB\n";
    out << "CPU: " << v.cpuBrand << "\n";
    out << "Architecture: " << v.architecture << "\n";
    out << "Cores: " << v.cores << "\n";
    // Bytes are divided by 2^30 but labelled GB, printed in the stream's default float format.
    out << "RAM: " << static_cast<double>(v.ramUsedBytes) / kGiB << " / " << static_cast<double>(v.ramTotalBytes) / kGiB
        << " GB (" << static_cast<int>(ratio * 100.0) << "%)\n";
    out << "Uptime: " << up.hours << "h " << up.minutes << "m " << up.seconds << "s\n";
    out << "User: " << v.user << "\n";
    out << "Computer: " << v.host << "\n";
    out << "ImGui Version: " << v.imguiVersion << "\n";
    out << "Framerate: " << v.framerate << "\n";
    out << "Resolution: " << v.displayWidth << " x " << v.displayHeight << "\n";
    return out.str();
}

std::optional<LogoFit> FitLogo(float availWidth, float availHeight, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const float scale =
        std::min({availWidth / static_cast<float>(width), availHeight / static_cast<float>(height), 1.0f});
    const ImVec2 size(static_cast<float>(width) * scale, static_cast<float>(height) * scale);
    // A negative scale (the column ends left of the cursor) or a sub-pixel side would hand ImGui a bad size.
    if (!(scale > 0.0f) || size.x < 1.0f || size.y < 1.0f) return std::nullopt;
    // Example: 400×300 free for a 200×100 logo gives scale min(2, 3, 1) = 1, so the size is
    // 200×100 and the offset is (400 − 200) / 2 = 100.
    const float free = availWidth - size.x;
    return LogoFit{size, free > 0.0f ? free / 2.0f : 0.0f};
}
