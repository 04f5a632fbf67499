/*
 * Tests RunGuarded and DrawGuarded, which run a callable, catch anything it throws, set an error
 * status in app and return false. DrawGuarded must also unwind the ImGui scopes the callable left
 * open, so the rest of the frame and later frames can still draw.
 */
#include "ui/guard.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <stdexcept>

#include "settings/app_state.h"
#include "support/ui_harness.h"

namespace {

TEST(GuardTest, ThrowingActionReportsAndReturns) {
    ResetAppState();
    EXPECT_TRUE(RunGuarded([] {}));
    // A standard exception is caught and reported with a fixed status text and error level.
    EXPECT_FALSE(RunGuarded([] { throw std::bad_alloc(); }));
    EXPECT_EQ(app.statusText, "Internal exception occurred.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    // A thrown int, which is not a std::exception, is also caught and returns false.
    EXPECT_FALSE(RunGuarded([] { throw 7; }));
    // Reset so this status text does not carry into later tests.
    ResetAppState();
}

// A throw deep inside a window leaves nothing open: the frames after it run without an assert.
TEST(GuardTest, ThrowInsideNestedScopesIsClosedDownToTheCaller) {
    ResetAppState();
    UiHarness ui;
    bool throwNow = false;
    bool drewAfter = false;
    auto draw = [&] {
        const bool ok = DrawGuarded([&] {
            ImGui::Begin("Outer");
            if (ImGui::BeginTabBar("Bar")) {
                if (ImGui::BeginTabItem("Tab")) {
                    ImGui::BeginChild("Child", ImVec2(200, 200), true);
                    ImGui::PushID("row");
                    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
                    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
                    ImGui::BeginGroup();
                    // Throwing here leaves a window, tab bar, tab item, child, ID, style color,
                    // style variable and group all open.
                    if (throwNow) throw std::runtime_error("worker failed");
                    ImGui::EndGroup();
                    ImGui::PopStyleVar();
                    ImGui::PopStyleColor();
                    ImGui::PopID();
                    ImGui::EndChild();
                    ImGui::EndTabItem();
                }
                ImGui::EndTabBar();
            }
            ImGui::End();
        });
        EXPECT_EQ(ok, !throwNow);
        ImGui::Begin("After");  // the rest of the frame still draws
        drewAfter = true;
        ImGui::End();
    };
    ui.Frames(2, draw);
    throwNow = true;
    // The frame with the throw must still reach the "After" window.
    ui.Frame(draw);
    EXPECT_TRUE(drewAfter);
    EXPECT_EQ(app.statusText, "Internal exception occurred.");
    throwNow = false;
    ui.Frames(3, draw);
    // After the following frames, Alpha is back to its default 1.0, so the pushed style variable
    // was popped and not left to pile up.
    EXPECT_EQ(ImGui::GetStyle().Alpha, 1.0f);
    ResetAppState();
}

}  // namespace
