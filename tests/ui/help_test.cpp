/*
 * Tests ShowHelpTooltip by hovering a button in frames driven by the UI harness and checking
 * whether ImGui's tooltip window is active. RecordWidgetRect saves the button's rectangle so the
 * harness can move the mouse to its center.
 */
#include "ui/help.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "settings/app_state.h"
#include "support/ui_harness.h"
#include "ui/widget_rects.h"

namespace {

bool TooltipShown() {
    // "##Tooltip_00" is the name ImGui gives the first tooltip window. The window can still be
    // found after it stops showing, so Active decides.
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w != nullptr && w->Active;
}

TEST(ShowHelpTooltipTest, ShowsOnlyWhenOnAndTheKeyMatchesExactly) {
    // The '%' sequences check that the text is drawn as written: its measured width must match
    // CalcTextSize of the raw string.
    const HelpTextMap map = {{"certType", "Pick 100% of a %s type%n"}};
    struct Case {
        bool tooltips;
        const char* key;
        bool disabled;
        bool shown;
    } const cases[] = {
        {true, "certType", false, true}, {false, "certType", false, false}, {true, "certtype", false, false},
        {true, "certType", true, true},  {true, "missing", false, false},   {false, "certType", true, false},
    };
    // The cases show a disabled widget still gets its tooltip, keys match case-sensitively
    // ("certtype" shows nothing), and turning tooltips off hides them even on disabled widgets.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tooltips << " " << c.key << " " << c.disabled);
        ResetAppState();
        app.showTooltips = c.tooltips;
        UiHarness ui;
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::Begin("Widgets");
            ImGui::BeginDisabled(c.disabled);
            ImGui::Button("Hover me");
            RecordWidgetRect("Hover me");
            ShowHelpTooltip(map, c.key);
            ImGui::EndDisabled();
            ImGui::End();
        };
        ui.Frames(2, draw);
        ui.MoveMouse(ui.WidgetCenter("Hover me"));
        ui.Frames(2, draw);
        EXPECT_EQ(TooltipShown(), c.shown);
        if (c.shown) {
            ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            // The tooltip content's width is how far its cursor moved across, from the start
            // position to the widest point reached.
            const float width = tip->DC.CursorMaxPos.x - tip->DC.CursorStartPos.x;
            EXPECT_NEAR(width, ImGui::CalcTextSize(map.at("certType").c_str()).x, 1.0f);
        }
        // Moving away hides it.
        ui.MoveMouse(ImVec2(900, 900));
        // Two frames after moving away are enough for the tooltip window to go inactive.
        ui.Frames(2, draw);
        EXPECT_FALSE(TooltipShown());
    }
    ResetAppState();
}

}  // namespace
