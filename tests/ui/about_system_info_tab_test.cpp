// About and System Info tabs, headless, with GL unavailable and with a fake GL provider.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/app_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/gl_seam.h"
#include "ui/logo_png.h"
#include "ui/tabs.h"
#include "util/files.h"

namespace {

// The id that FakeTexture hands back and that LogoDrawn looks for among the draw commands; it is
// nonzero because these tests read a texture id of 0 as no texture.
constexpr unsigned int kFakeTexture = 7;
// Counts calls to either texture function, so a test can tell how many times the tab asked for a
// texture; SetUp sets it back to zero.
int texturesMade = 0;

bool FakeAvailable() { return true; }
const char* FakeVersion() { return "4.5 (Compatibility Profile) Mesa 22.3.6"; }
const char* FakeRenderer() { return "Fake Renderer"; }
unsigned long long FakeMemory() { return 512; }
// Checks that the tab passes the decoded logo, 1024 by 1024, before giving out the fixed id.
unsigned int FakeTexture(const unsigned char* pixels, int w, int h) {
    ++texturesMade;
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 1024);
    return kFakeTexture;
}
// Records the attempt but returns 0, which AFailedTextureIsTriedAgain uses as a texture that could
// not be made.
unsigned int CountingNoTexture(const unsigned char*, int, int) {
    ++texturesMade;
    return 0;
}

// The fields go in the order available, version, renderer, memory, texture, the same order the
// tests use when they build variants that swap one function.
const GlProvider kFakeGl{FakeAvailable, FakeVersion, FakeRenderer, FakeMemory, FakeTexture};

// Holds what ImGui passes to SetClipboardTextFn; SetUp fills it with "(untouched)" so an empty
// copy can be told apart from no copy at all.
std::string clipboard;
void SetClipboard(void*, const char* text) { clipboard = text; }

// The tab in a window of the given width at the origin.
UiHarness::DrawFn InWindow(void (*tab)(), float width) {
    // The lambda takes the tab and the width by value, so the DrawFn stays usable after InWindow
    // returns; position and size are set every frame and NoSavedSettings is passed, so the layout
    // depends only on width.
    return [tab, width] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 900));
        ImGui::Begin("Tab host", nullptr, ImGuiWindowFlags_NoSavedSettings);
        tab();
        ImGui::End();
    };
}

// The rectangle of the last drawn image with the logo's texture, if any.
bool LogoDrawn(ImVec2* size = nullptr) {
    // Reads the draw data of the last rendered frame, so it gives an answer only after ui.Frames
    // has run.
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return false;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // ImTextureID may be a pointer type, so the integer id goes through intptr_t before it
            // is compared.
            if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<intptr_t>(kFakeTexture))) continue;
            if (size != nullptr) {
                // An image quad's first triangle uses its first and third vertices as opposite
                // corners, so b minus a is the drawn size: corners (10,20) and (410,420) give 400
                // by 400.
                const ImDrawVert& a = list->VtxBuffer[static_cast<int>(cmd.VtxOffset) + list->IdxBuffer[cmd.IdxOffset]];
                const ImDrawVert& b =
                    list->VtxBuffer[static_cast<int>(cmd.VtxOffset) + list->IdxBuffer[cmd.IdxOffset + 2]];
                *size = ImVec2(b.pos.x - a.pos.x, b.pos.y - a.pos.y);
            }
            // Returns at the first matching command in list order.
            return true;
        }
    }
    return false;
}

class TabsWithGl : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        texturesMade = 0;
        clipboard = "(untouched)";
        ImGui::GetIO().SetClipboardTextFn = SetClipboard;
    }
    void TearDown() override {
        // Puts back the provider without GL, so no later test sees a fake one left installed.
        SetGlProvider(NoGlProvider());
        ResetAppState();
    }
    // The 2200 by 1000 display leaves room for the 2000-wide host window.
    UiHarness ui{ImVec2(2200, 1000)};
};

class AboutTab : public TabsWithGl {};
class SystemInfoTab : public TabsWithGl {};

// The channels output reports the PNG's own channel count even when 4 is requested, so the check
// proves the file has alpha; the index (512*1024+512)*4+3 is the alpha byte of the pixel at row
// 512, column 512.
TEST(EmbeddedLogo, DecodesTo1024SquareRgba) {
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(kLogoPng, static_cast<int>(kLogoPngSize), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(pixels[0 + 3], 0);                         // transparent corner
    EXPECT_EQ(pixels[(512 * 1024 + 512) * 4 + 3], 255);  // opaque centre
    stbi_image_free(pixels);
}

TEST_F(AboutTab, WithoutGlNothingIsDecodedOrDrawn) {
    // Only availability comes from the provider without GL; the counting texture function shows
    // the tab never asks for a texture at either width.
    SetGlProvider(GlProvider{NoGlProvider().available, FakeVersion, FakeRenderer, FakeMemory, CountingNoTexture});
    for (float width : {800.0f, 2000.0f}) {
        ui.Frames(4, InWindow(DrawAboutTab, width));
        EXPECT_EQ(texturesMade, 0);
        EXPECT_EQ(app.logoTexture, 0u);
        EXPECT_FALSE(LogoDrawn());
    }
}

TEST_F(AboutTab, FakeGlGetsOneTextureAndTheLogoFitsItsColumn) {
    SetGlProvider(kFakeGl);
    // 800 px: the 1300-px first column leaves the second no room; nothing is drawn (and nothing bad is asked).
    ui.Frames(4, InWindow(DrawAboutTab, 800));
    // The texture is made on the first frame even at 800 px, where the logo has no room to be
    // drawn.
    EXPECT_EQ(texturesMade, 1);
    EXPECT_EQ(app.logoTexture, kFakeTexture);
    EXPECT_EQ(app.logoWidth, 1024);
    EXPECT_EQ(app.logoHeight, 1024);
    EXPECT_FALSE(LogoDrawn());

    ui.Frames(4, InWindow(DrawAboutTab, 2000));
    EXPECT_EQ(texturesMade, 1);  // kept until exit
    ImVec2 size;
    ASSERT_TRUE(LogoDrawn(&size));
    EXPECT_GT(size.x, 1.0f);
    EXPECT_FLOAT_EQ(size.x, size.y);  // proportional
    EXPECT_LT(size.x, 700.0f);        // shrunk into the second column
}

// Three frames give three attempts, so a result of 0 is not kept and each frame tries again.
TEST_F(AboutTab, AFailedTextureIsTriedAgain) {
    SetGlProvider(GlProvider{FakeAvailable, FakeVersion, FakeRenderer, FakeMemory, CountingNoTexture});
    ui.Frames(3, InWindow(DrawAboutTab, 2000));
    EXPECT_EQ(texturesMade, 3);
    EXPECT_EQ(app.logoTexture, 0u);
    EXPECT_FALSE(LogoDrawn());
}

// Counts newline characters, so twelve lines that each end in a newline count as 12.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(SystemInfoTab, DrawsWithAndWithoutGl) {
    for (bool gl : {false, true}) {
        SetGlProvider(gl ? kFakeGl : NoGlProvider());
        for (float width : {800.0f, 2000.0f}) {
            ui.Frames(3, InWindow(DrawSystemInfoTab, width));
            EXPECT_EQ(Lines(app.sysInfoText), 12);
            EXPECT_EQ(
                app.sysInfoText.rfind(gl ? "GPU: Fake Renderer\nVRAM: 512 MB\n" : "GPU: Unknown\nVRAM: 0 MB\n", 0), 0u)
                << app.sysInfoText;
        }
    }
    // Neither with GL nor without it does this tab ask for a texture.
    EXPECT_EQ(texturesMade, 0);
}

TEST_F(SystemInfoTab, CopyHandsOnTheTextAsItStoodBeforeThisFrame) {
    const auto draw = InWindow(DrawSystemInfoTab, 1200);
    ui.Frames(2, draw);
    ui.MoveMouse(ui.WidgetCenter("Copy All Info"));
    ui.Frame(draw);
    ui.SetMouseDown(true);
    // The click lands when the button is released, so clearing the text between press and release
    // copies what the text held before the frame that handles the click, here "".
    ui.Frame(draw);
    // As in the tab's first frame, nothing has been collected yet when the click lands.
    app.sysInfoText.clear();
    ui.SetMouseDown(false);
    ui.Frame(draw);
    EXPECT_EQ(clipboard, "");
    EXPECT_EQ(Lines(app.sysInfoText), 12);

    const std::string before = app.sysInfoText;
    const std::string status = app.statusText;
    ui.SetMouseDown(true);
    ui.Frame(draw);
    ui.SetMouseDown(false);
    // Captured between press and release: the text the click frame begins with, which is what the
    // copy should hand on.
    const std::string previous = app.sysInfoText;
    ui.Frame(draw);
    EXPECT_EQ(clipboard, previous);
    EXPECT_EQ(Lines(clipboard), 12);
    // A copy leaves the status line as it was.
    EXPECT_EQ(app.statusText, status);
}

TEST_F(SystemInfoTab, ExportWritesThePreviousTextAndFailsSilently) {
    TempDir dir;
    // SystemInfo.txt is written relative to the working directory, so the test moves into the
    // temporary folder.
    ScopedChdir cwd(dir.path());
    const auto draw = InWindow(DrawSystemInfoTab, 1200);
    ui.Frames(2, draw);
    const std::string status = app.statusText;
    ASSERT_TRUE(ui.Click("Export to SystemInfo.txt", draw));
    const std::string written = ReadTestFile(dir / "SystemInfo.txt");
    EXPECT_EQ(Lines(written), 12);
    // TearDown of an earlier test left the provider without GL, so the export starts with "GPU:
    // Unknown".
    EXPECT_EQ(written.rfind("GPU: Unknown\n", 0), 0u);
    EXPECT_EQ(app.statusText, status);

    std::filesystem::remove(dir / "SystemInfo.txt");
    // A directory with the file's name makes the write fail; the status stays the same and the
    // text is still collected.
    std::filesystem::create_directory(dir / "SystemInfo.txt");
    ASSERT_TRUE(ui.Click("Export to SystemInfo.txt", draw));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "SystemInfo.txt"));
    EXPECT_EQ(app.statusText, status);
    EXPECT_EQ(Lines(app.sysInfoText), 12);
}

}  // namespace
