// System Info tab: graphics, processor, memory, system and session, ImGui figures, queried every frame;
// "Copy All Info" and the export hand on the text collected in the previous frame.
#include <imgui.h>

#include <string>

#include "platform/sysinfo.h"
#include "settings/app_state.h"
#include "ui/gl_seam.h"
#include "ui/guard.h"
#include "ui/status_bar.h"
#include "ui/sysinfo_format.h"
#include "ui/tabs.h"
#include "ui/widgets.h"
#include "util/file_replace.h"

namespace {

// Heading colours are given as RGBA with each channel from 0 to 1.
const ImVec4 kGpuColour(0.2f, 0.8f, 1.0f, 1.0f);
const ImVec4 kCpuColour(0.9f, 0.7f, 0.2f, 1.0f);
const ImVec4 kRamColour(0.8f, 0.4f, 1.0f, 1.0f);
const ImVec4 kOsColour(0.4f, 0.8f, 0.8f, 1.0f);
const ImVec4 kSessionColour(0.4f, 1.0f, 0.4f, 1.0f);
const ImVec4 kImGuiColour(1.0f, 0.8f, 0.3f, 1.0f);
// This is 1073741824 bytes. For example, 8589934592 used bytes display as 8.00.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

void Heading(const ImVec4& colour, const char* title) { ImGui::TextColored(colour, "%s", title); }

// Like the copy, the export is silent: a file that cannot be written is simply not written.
void ExportSysInfo() {
    std::string err;
    // The file goes to a relative path, so it lands in the working directory. It is written with
    // kPublicFileMode, and the error text is discarded.
    WriteFileAtomic("SystemInfo.txt", app.sysInfoText, kPublicFileMode, err);
}

}  // namespace

void DrawSystemInfoTab() {
    ImGui::BeginChild("SystemInfoScroll", ImVec2(0, 0), true);
    if (LabeledButton("Copy All Info")) RunGuarded([] { CopyToClipboard(app.sysInfoText); });
    ImGui::SameLine();
    if (LabeledButton("Export to SystemInfo.txt")) RunGuarded(ExportSysInfo);

    // v collects each value as it is shown, and FormatSysInfo turns it into text at the end. Any
    // field not set here keeps its default.
    SysInfoValues v;
    v.gpuName = GlRendererText();
    v.vramMiB = GlVideoMemoryMiB();
    Heading(kGpuColour, "GPU");
    ImGui::BulletText("Name: %s", v.gpuName.c_str());
    ImGui::BulletText("VRAM: %llu MB", v.vramMiB);
    ImGui::BulletText("%s", "VRAM Usage: (unavailable)");
    ImGui::Separator();

    QueryCpuBrand(app.cpuBrand, sizeof app.cpuBrand);  // a failed query keeps the last brand
    v.cpuBrand = app.cpuBrand;
    v.architecture = ProcessorArchitecture();
    v.cores = LogicalProcessorCount();
    Heading(kCpuColour, "CPU");
    ImGui::BulletText("Model: %s", v.cpuBrand.c_str());
    ImGui::BulletText("Architecture: %s", v.architecture.c_str());
    ImGui::BulletText("Cores: %lu", v.cores);
    ImGui::Separator();

    const MemoryStatus memory = QueryMemoryStatus();
    v.ramUsedBytes = memory.usedBytes;
    v.ramTotalBytes = memory.totalBytes;
    // One ratio drives the bar's fill, its colour and its overlay text.
    const double ratio = MemoryRatio(memory.usedBytes, memory.totalBytes);
    Heading(kRamColour, "RAM");
    ImGui::BulletText("Used: %.2f / %.2f GB", static_cast<double>(memory.usedBytes) / kGiB,
                      static_cast<double>(memory.totalBytes) / kGiB);
    // The push and pop bracket only the progress bar, so the histogram colour applies to this bar
    // alone.
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, MemoryBarColour(ratio));
    ImGui::ProgressBar(static_cast<float>(ratio), ImVec2(200.0f, 0.0f), MemoryOverlay(ratio).c_str());
    ImGui::PopStyleColor();
    ImGui::Separator();

    v.uptimeMs = UptimeMilliseconds();
    Heading(kOsColour, "OS & Session");
    // The OS name is fixed text, not queried.
    ImGui::BulletText("%s", "OS: Linux");
    ImGui::BulletText("Arch: %s", OsArchitecture().c_str());
    ImGui::BulletText("%s", UptimeBullet(v.uptimeMs).c_str());
    ImGui::Separator();

    v.user = UserName();
    v.host = HostName();
    Heading(kSessionColour, "Session Info");
    ImGui::BulletText("User: %s", v.user.c_str());
    ImGui::BulletText("Host: %s", v.host.c_str());
    ImGui::Separator();

    const ImGuiIO& io = ImGui::GetIO();
    v.imguiVersion = IMGUI_VERSION;
    v.framerate = io.Framerate;
    v.displayWidth = io.DisplaySize.x;
    v.displayHeight = io.DisplaySize.y;
    Heading(kImGuiColour, "ImGui");
    ImGui::BulletText("Version: %s", IMGUI_VERSION);
    // __DATE__ and __TIME__ give the time this file was compiled, not the time it runs.
    ImGui::BulletText("Build: %s %s", __DATE__, __TIME__);
    ImGui::BulletText("Framerate: %.1f FPS", io.Framerate);
    ImGui::BulletText("Display Size: %.0f x %.0f", io.DisplaySize.x, io.DisplaySize.y);
    ImGui::BulletText("Font Scale: %.2f", io.FontGlobalScale);

    // The text is rebuilt on every frame this tab is drawn, after all the queries above have run.
    app.sysInfoText = FormatSysInfo(v);
    // ImGui requires this EndChild to pair with the BeginChild above, whatever BeginChild
    // returned.
    ImGui::EndChild();
}
