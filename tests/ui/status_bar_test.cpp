#include "ui/status_bar.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "support/ui_harness.h"
#include "ui/widget_rects.h"

namespace {

ImGuiWindow* StatusWindow() { return ImGui::FindWindowByName("##GlobalStatusBar"); }

// True when some vertex of the strip's draw list carries colour c (the text is drawn in it).
bool StripDrawsColor(const ImVec4& c) {
    ImGuiWindow* w = StatusWindow();
    if (w == nullptr) return false;
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(c);
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == want) return true;
    return false;
}

TEST(StatusBarTest, FollowsTheDisplayInTheSameFrame) {
    UiHarness ui(ImVec2(1200, 800));
    auto draw = [] { DrawStatusBar("ready", 0); };
    ui.Frames(2, draw);
    ASSERT_NE(StatusWindow(), nullptr);
    EXPECT_EQ(StatusWindow()->Pos.x, 0);
    EXPECT_EQ(StatusWindow()->Pos.y, 800 - 55);
    EXPECT_EQ(StatusWindow()->Size.x, 1200);
    EXPECT_EQ(StatusWindow()->Size.y, 55);
    ui.SetDisplaySize(ImVec2(700, 500));
    ui.Frame(draw);
    EXPECT_EQ(StatusWindow()->Pos.y, 500 - 55);
    EXPECT_EQ(StatusWindow()->Size.x, 700);
    EXPECT_EQ(StatusWindow()->Flags & kStatusBarFlags, kStatusBarFlags);
}

TEST(StatusBarTest, ClickOnTheStripReachesTheButtonUnderIt) {
    UiHarness ui(ImVec2(800, 600));
    int presses = 0;
    auto draw = [&presses] {
        ImGui::SetNextWindowPos(ImVec2(0, 500));
        ImGui::SetNextWindowSize(ImVec2(800, 100));
        ImGui::Begin("Under", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::Button("Under the strip", ImVec2(300, 60))) ++presses;
        RecordWidgetRect("Under the strip");
        ImGui::End();
        DrawStatusBar("covering", 2);
    };
    ui.Frames(2, draw);
    const WidgetRect* button = FindWidgetRect("Under the strip");
    ASSERT_NE(button, nullptr);
    const ImVec2 point(button->min.x + 10, button->max.y - 5);
    ASSERT_GT(point.y, 600 - 55);  // the click point lies inside the strip
    ui.ClickAt(point, draw);
    EXPECT_EQ(presses, 1);
}

TEST(StatusBarTest, LevelColoursAndLiteralText) {
    struct Case {
        int level;
        ImVec4 rgb;
    } const cases[] = {
        {0, ImVec4(0, 0.77f, 0.77f, 1)},
        {1, ImVec4(0.77f, 0.77f, 224 / 255.0f * 0.77f, 1)},
        {2, ImVec4(0.77f, 69 / 255.0f * 0.77f, 0, 1)},
        {3, ImVec4(50 / 255.0f * 0.9f, 205 / 255.0f * 0.9f, 50 / 255.0f * 0.9f, 1)},
    };
    UiHarness ui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const ImVec4 got = StatusLevelColor(c.level);
        EXPECT_NEAR(got.x, c.rgb.x, 1e-4f);
        EXPECT_NEAR(got.y, c.rgb.y, 1e-4f);
        EXPECT_NEAR(got.z, c.rgb.z, 1e-4f);
        // A format directive in the text is drawn as it stands (no crash, no expansion).
        ui.Frame([&c] { DrawStatusBar("%d%s%n %d", c.level); });
        EXPECT_TRUE(StripDrawsColor(c.rgb));
    }
}

TEST(ResizeStringBufferCallbackTest, KeepsTheStringInStepWithTheField) {
    std::string text = "abc";
    const std::size_t grown = text.capacity() + 40;
    ImGuiInputTextCallbackData data;
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    data.EventFlag = ImGuiInputTextFlags_CallbackResize;
    data.UserData = &text;
    data.Buf = &text[0];
    data.BufTextLen = static_cast<int>(grown);
    data.BufSize = static_cast<int>(grown + 1);
    EXPECT_EQ(ResizeStringBufferCallback(&data), 0);
    EXPECT_EQ(text.size(), grown);
    EXPECT_EQ(data.Buf, text.data());
    EXPECT_EQ(text.substr(0, 3), "abc");
    EXPECT_GE(text.capacity() + 1, static_cast<std::size_t>(data.BufSize));

    data.BufTextLen = 1;
    EXPECT_EQ(ResizeStringBufferCallback(&data), 0);
    EXPECT_EQ(text, "a");
    EXPECT_EQ(data.Buf, text.data());
}

TEST(ResizeStringBufferCallbackTest, TypingPastCapacityGrowsTheString) {
    UiHarness ui;
    std::string text;
    auto draw = [&text] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("Edit");
        ImGui::InputText("##grow", &text[0], text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                         ResizeStringBufferCallback, &text);
        RecordWidgetRect("grow");
        ImGui::End();
    };
    ui.Frames(2, draw);
    ASSERT_TRUE(ui.Click("grow", draw));
    const std::string typed(100, 'x');
    ui.TypeText(typed, draw);
    EXPECT_EQ(text, typed);
    ui.PressKey(ImGuiKey_Backspace, draw);
    EXPECT_EQ(text, typed.substr(1));
}

}  // namespace
