/*
 * Checks what ApplyTheme writes into the current ImGui style. Each test gets a fresh context, and
 * FillSentinels first stamps marker values into every colour slot and into the size fields. After
 * a theme is applied, any slot or size that no longer holds its marker is one the theme wrote. The
 * table test pins the written set, the sizes and sample colours for themes 3 to 5. The other tests
 * show that switching themes carries over whatever the new theme leaves alone, and that an index
 * outside the table writes nothing.
 */
#include "ui/themes.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <set>
#include <vector>

#include "settings/app_state.h"

namespace {

// The markers count as "unwritten" only if no theme writes exactly these values. A theme that did
// would hide that slot from WrittenSlots.
const ImVec4 kSentinel(0.123f, 0.456f, 0.789f, 0.321f);
constexpr float kSizeSentinel = 7.5f;

// Slots no theme of ours writes, in 1.86 naming.
const ImGuiCol kNeverWritten[] = {
    ImGuiCol_BorderShadow,      ImGuiCol_TitleBgCollapsed,      ImGuiCol_TableHeaderBg,
    ImGuiCol_TableBorderStrong, ImGuiCol_TableBorderLight,      ImGuiCol_TableRowBg,
    ImGuiCol_TableRowBgAlt,     ImGuiCol_NavWindowingHighlight, ImGuiCol_NavWindowingDimBg};
// Themes 4 and 5 leave these three slots alone. Theme 3 writes them.
const ImGuiCol kResizeGrips[] = {ImGuiCol_ResizeGrip, ImGuiCol_ResizeGripHovered, ImGuiCol_ResizeGripActive};

// Same compares exactly, for slots expected to be copied untouched. Near allows 1e-5 for expected
// colours written as decimals or built by N, whose float rounding may differ from the theme's own.
bool Same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool Near(const ImVec4& a, const ImVec4& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f &&
           std::fabs(a.w - b.w) < 1e-5f;
}
// Converts 0-255 channels to ImGui's 0-1 floats, e.g. N(255, 0, 0) gives (1, 0, 0, 1). Alpha is
// passed through as given.
ImVec4 N(int r, int g, int b, float a = 1) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a); }

class ThemesTest : public ::testing::Test {
protected:
    // A context per test, so style edits from one test never reach the next.
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }

    static void FillSentinels() {
        ImGuiStyle& s = ImGui::GetStyle();
        for (ImVec4& c : s.Colors) c = kSentinel;
        // Chained assignment gives every listed size the marker. Alpha gets 0.5, so the checks can
        // see that no theme touches it.
        s.WindowRounding = s.WindowBorderSize = s.FrameRounding = s.FrameBorderSize = kSizeSentinel;
        s.ScrollbarRounding = s.GrabRounding = s.ChildRounding = s.PopupRounding = s.TabRounding = kSizeSentinel;
        s.PopupBorderSize = s.ChildBorderSize = s.TabBorderSize = kSizeSentinel;
        s.ItemSpacing = s.WindowPadding = s.FramePadding = ImVec2(kSizeSentinel, kSizeSentinel);
        s.Alpha = 0.5f;
    }
    // Collects every slot whose colour differs in any channel from the marker.
    static std::set<int> WrittenSlots() {
        std::set<int> out;
        for (int i = 0; i < ImGuiCol_COUNT; ++i)
            if (!Same(ImGui::GetStyle().Colors[i], kSentinel)) out.insert(i);
        return out;
    }
    // Every slot index except those in kept. A slot listed twice in kept is simply erased once.
    static std::set<int> AllBut(std::vector<ImGuiCol> kept) {
        std::set<int> out;
        for (int i = 0; i < ImGuiCol_COUNT; ++i) out.insert(i);
        for (ImGuiCol c : kept) out.erase(c);
        return out;
    }
};

TEST_F(ThemesTest, OwnThemesWriteExactlyTheirSlots) {
    // The kept lists nest. Theme 3 writes all but never, theme 4 also skips the resize grips, and
    // theme 5 also skips DragDropTarget and NavHighlight.
    std::vector<ImGuiCol> never(std::begin(kNeverWritten), std::end(kNeverWritten));
    std::vector<ImGuiCol> nordKept = never;
    nordKept.insert(nordKept.end(), std::begin(kResizeGrips), std::end(kResizeGrips));
    std::vector<ImGuiCol> flatKept = nordKept;
    flatKept.push_back(ImGuiCol_DragDropTarget);
    flatKept.push_back(ImGuiCol_NavHighlight);

    struct SizeRow {
        float windowRounding, windowBorder, frameRounding, frameBorder, scrollbarRounding, grabRounding;
        ImVec2 itemSpacing;
    };
    const float k = kSizeSentinel;
    // A k in a SizeRow means the theme leaves that size at its marker, e.g. theme 3 leaves both
    // border sizes and ItemSpacing.
    struct Case {
        int index;
        std::set<int> written;
        SizeRow sizes;
        std::vector<std::pair<ImGuiCol, ImVec4>> samples;
    } const cases[] = {
        {3,
         AllBut(never),
         {4, k, 3, k, 2, 3, ImVec2(k, k)},
         {{ImGuiCol_Text, {0.95f, 0.96f, 0.98f, 1}},
          {ImGuiCol_TitleBg, {0.09f, 0.12f, 0.14f, 0.65f}},
          {ImGuiCol_TabActive, {0.09f, 0.12f, 0.14f, 1}},
          {ImGuiCol_TabUnfocused, {0, 0, 0, 0.97f}},
          {ImGuiCol_TabUnfocusedActive, {0.14f, 0.26f, 0.42f, 1}},
          {ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1}},
          {ImGuiCol_ModalWindowDimBg, {0.8f, 0.8f, 0.8f, 0.35f}}}},
        {4,
         AllBut(nordKept),
         {4, k, 4, 1, 3, 4, ImVec2(k, k)},
         {{ImGuiCol_Text, N(216, 222, 233)},
          {ImGuiCol_WindowBg, N(46, 52, 64)},
          {ImGuiCol_SliderGrabActive, N(208, 135, 112)},
          {ImGuiCol_TabActive, N(76, 86, 106)},
          {ImGuiCol_NavHighlight, N(136, 192, 208)},
          {ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 0.6f)}}},
        {5,
         AllBut(flatKept),
         {0, 0, 0, 0, 0, 0, ImVec2(8, 4)},
         {{ImGuiCol_Text, {0, 0, 0, 1}},
          {ImGuiCol_PopupBg, {0.95f, 0.95f, 0.95f, 1}},
          {ImGuiCol_TabUnfocused, {0.95f, 0.95f, 0.95f, 1}},
          {ImGuiCol_TextSelectedBg, {0, 0, 0, 0.15f}},
          {ImGuiCol_ModalWindowDimBg, {0, 0, 0, 0.5f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(themeNames[c.index]);
        FillSentinels();
        ApplyTheme(c.index);
        EXPECT_EQ(WrittenSlots(), c.written);
        const ImGuiStyle& s = ImGui::GetStyle();
        EXPECT_EQ(s.WindowRounding, c.sizes.windowRounding);
        EXPECT_EQ(s.WindowBorderSize, c.sizes.windowBorder);
        EXPECT_EQ(s.FrameRounding, c.sizes.frameRounding);
        EXPECT_EQ(s.FrameBorderSize, c.sizes.frameBorder);
        EXPECT_EQ(s.ScrollbarRounding, c.sizes.scrollbarRounding);
        EXPECT_EQ(s.GrabRounding, c.sizes.grabRounding);
        EXPECT_EQ(s.ItemSpacing.x, c.sizes.itemSpacing.x);
        EXPECT_EQ(s.ItemSpacing.y, c.sizes.itemSpacing.y);
        // Sizes no theme names keep their values.
        EXPECT_EQ(s.ChildRounding, k);
        EXPECT_EQ(s.PopupRounding, k);
        EXPECT_EQ(s.TabRounding, k);
        EXPECT_EQ(s.PopupBorderSize, k);
        EXPECT_EQ(s.WindowPadding.x, k);
        EXPECT_EQ(s.FramePadding.y, k);
        EXPECT_EQ(s.Alpha, 0.5f);
        // Only a few sample colours per theme are checked by value. The written set above covers
        // the rest of the slots.
        for (const auto& [slot, value] : c.samples) EXPECT_TRUE(Near(s.Colors[slot], value)) << "slot " << slot;
    }
}

TEST_F(ThemesTest, SwitchingKeepsWhatTheNewThemeDoesNotWrite) {
    ImGuiStyle& s = ImGui::GetStyle();
    // Light Flat after Cherry keeps Cherry's grips, drag-drop and nav colours.
    ApplyTheme(3);
    // Snapshot of theme 3's colours, taken before theme 5 overwrites the slots it owns.
    std::vector<ImVec4> cherry(s.Colors, s.Colors + ImGuiCol_COUNT);
    ApplyTheme(5);
    for (ImGuiCol c : {ImGuiCol_ResizeGrip, ImGuiCol_ResizeGripHovered, ImGuiCol_ResizeGripActive,
                       ImGuiCol_DragDropTarget, ImGuiCol_NavHighlight})
        EXPECT_TRUE(Same(s.Colors[c], cherry[c])) << "slot " << c;
    EXPECT_EQ(s.WindowRounding, 0);
    EXPECT_EQ(s.FrameRounding, 0);
    EXPECT_EQ(s.ScrollbarRounding, 0);
    EXPECT_EQ(s.GrabRounding, 0);
    EXPECT_EQ(s.WindowBorderSize, 0);
    EXPECT_EQ(s.FrameBorderSize, 0);

    // Dark after Nord restores every colour but keeps Nord's roundings and frame border.
    ApplyTheme(4);
    // Theme 0 rewrites every colour to ImGui's dark set but no sizes, so theme 4's roundings and
    // frame border remain.
    ApplyTheme(0);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    for (int i = 0; i < ImGuiCol_COUNT; ++i) EXPECT_TRUE(Same(s.Colors[i], dark.Colors[i])) << "slot " << i;
    EXPECT_EQ(s.WindowRounding, 4);
    EXPECT_EQ(s.FrameRounding, 4);
    EXPECT_EQ(s.ScrollbarRounding, 3);
    EXPECT_EQ(s.GrabRounding, 4);
    EXPECT_EQ(s.FrameBorderSize, 1);
}

TEST_F(ThemesTest, IndexOutsideTheTableChangesNothing) {
    // Indices above and below the table are both tried. Neither may write a single slot or
    // FrameRounding.
    for (int index : {7, 6, -1}) {
        FillSentinels();
        ApplyTheme(index);
        EXPECT_TRUE(WrittenSlots().empty()) << index;
        EXPECT_EQ(ImGui::GetStyle().FrameRounding, kSizeSentinel);
    }
}

}  // namespace
