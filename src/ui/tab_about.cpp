// About tab: name, the libraries with the versions this build runs with, features, build details, maker,
// disclaimer, and the logo in the second column.
#include <imgui.h>
#include <stb/stb_image.h>

#include <cstdint>

#include "settings/app_state.h"
#include "ui/gl_seam.h"
#include "ui/logo_png.h"
#include "ui/sysinfo_format.h"
#include "ui/tabs.h"
#include "ui/versions.h"

namespace {

// Orange marks a WIP build note, green marks the OpenSSL version.
const ImVec4 kWipColour(1.0f, 0.5f, 0.2f, 1.0f);
const ImVec4 kOpenSslColour(0.4f, 0.8f, 0.4f, 1.0f);

const char* const kFeatures[] = {
    "Create self-signed or CA-signed certificates",
    "Support for RSA, ECC, DSA",
    "Advanced .cnf editor with live editing",
    "Export to PFX (PKCS#12) / PKCS#8",
    "Script generation (.bat / .sh)",
    "Profile save/load",
};

#if defined(__clang__)
const char* const kCompilerName = "";  // clang's __VERSION__ names itself
#else
const char* const kCompilerName = "GCC ";
#endif

// ImGui 1.86 has no SeparatorText.
void TitledSeparator(const char* title) {
    // A plain separator followed by the title line underneath.
    ImGui::Separator();
    ImGui::TextUnformatted(title);
}

// Decoded once GL can take the texture; without GL nothing is decoded, so no frame pays for it.
void EnsureLogoTexture() {
    // A texture name of 0 means no logo texture yet. Because a failed decode returns before
    // setting it, the decode is tried again on the next frame.
    if (app.logoTexture != 0 || !GlAvailable()) return;
    int width = 0, height = 0, channels = 0;
    // Asking for 4 components makes stb return RGBA pixels whatever the PNG stores, matching
    // GlCreateRgbaTexture. channels only receives the file's own count.
    unsigned char* pixels =
        stbi_load_from_memory(kLogoPng, static_cast<int>(kLogoPngSize), &width, &height, &channels, 4);
    if (pixels == nullptr) return;
    app.logoWidth = width;
    app.logoHeight = height;
    app.logoTexture = GlCreateRgbaTexture(pixels, width, height);
    // The decoded pixels are freed once the texture call returns; only the texture and its size
    // are kept in app.
    stbi_image_free(pixels);
}

void DrawLibraries() {
    // Entry 0 is drawn as label and value with the WIP check, entry 1 as label plus a green value,
    // and the rest as plain bullets. The list must hold at least two entries.
    const std::vector<VersionBullet> bullets = AboutVersionBullets(GlVersionText());
    ImGui::Bullet();
    ImGui::TextUnformatted(bullets[0].label.c_str());
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(bullets[0].value.c_str());
    // Any value containing "WIP" adds the orange development note on the same line.
    if (bullets[0].value.find("WIP") != std::string::npos) {
        ImGui::SameLine();
        ImGui::TextColored(kWipColour, "%s", " This is a development (WIP) version!");
    }
    ImGui::Separator();
    ImGui::Bullet();
    ImGui::TextUnformatted(bullets[1].label.c_str());
    ImGui::SameLine(0, 0);
    ImGui::TextColored(kOpenSslColour, "%s", bullets[1].value.c_str());
    for (std::size_t i = 2; i < bullets.size(); ++i) ImGui::BulletText("%s", bullets[i].label.c_str());
    ImGui::BulletText("%s",
                      "Linked: Dear ImGui statically; OpenSSL, GLFW, zlib, libzip and stb as the system's shared "
                      "libraries");
}

void DrawFirstColumn() {
    TitledSeparator(kDisplayNameStage);
    ImGui::TextWrapped("%s",
                       "A standalone graphical front end to OpenSSL for keys, certificate requests, certificates, "
                       "PKCS#12 bundles and CRLs, built with the following libraries:");
    DrawLibraries();

    ImGui::Spacing();
    TitledSeparator("Features");
    for (const char* feature : kFeatures) ImGui::BulletText("%s", feature);

    ImGui::Spacing();
    TitledSeparator("Build Details");
    ImGui::Text("Version: %s", kVersion);
    ImGui::Text("Build date: %s, built by %s", kBuildDate, kMaker);
    // Clang's __VERSION__ already starts with its own name, so only GCC gets a prefix.
    ImGui::Text("Compiler: %s%s", kCompilerName, __VERSION__);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextWrapped("Made by %s, who designs, writes and maintains it as a workbench for everyday X.509 work.",
                       kMaker);

    ImGui::Spacing();
    TitledSeparator("DISCLAIMER");
    ImGui::TextWrapped(
        "'%s' is provided \"as is\", without warranties of any kind, express or implied. Its authors "
        "and contributors are not liable for any damages arising from its use. By using it you agree "
        "to this disclaimer.",
        kDisplayNameStage);
}

void DrawLogo() {
    // Without a texture (no GL, or a failed decode) the second column stays empty.
    if (app.logoTexture == 0) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const std::optional<LogoFit> fit = FitLogo(avail.x, avail.y, app.logoWidth, app.logoHeight);
    if (!fit) return;
    // Shifts the cursor by half the free width so the image is centred in the column.
    if (fit->offsetX > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + fit->offsetX);
    // The GL texture name is widened through intptr_t to fit ImGui's pointer-sized texture ID.
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(app.logoTexture)), fit->size, ImVec2(0, 0),
                 ImVec2(1, 1));
}

}  // namespace

void DrawAboutTab() {
    // A bordered child filling the remaining space, so the whole tab scrolls as one region.
    ImGui::BeginChild("AboutScrollableRegion", ImVec2(0, 0), true);
    // The 1.2 font scale applies only to this child window.
    ImGui::SetWindowFontScale(1.2f);
    // Runs before the columns so a texture created this frame is drawn by DrawLogo in the same
    // frame.
    EnsureLogoTexture();
    ImGui::Columns(2, "AboutColumns");
    // The text column gets a fixed 1300 px; the logo column gets what is left, and FitLogo draws
    // nothing if no usable space remains.
    ImGui::SetColumnWidth(0, 1300.0f);
    DrawFirstColumn();
    ImGui::NextColumn();
    DrawLogo();
    ImGui::Columns(1);
    ImGui::EndChild();
}
