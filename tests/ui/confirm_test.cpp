/*
 * Tests the confirmation prompt that RequestConfirmation files and RenderGUI draws, run headless
 * through the harness. A request stores a message, two button labels and an optional action in
 * app.pendingConfirmation. The prompt opens in the same frame it is drawn in, the confirm button
 * runs the action once, and cancel closes the prompt without clearing the request. The tests also
 * check that a new request destroys the old action unrun and that the message is drawn without
 * formatting. They check that a throwing action becomes an error status with ImGui frames kept
 * balanced, and that status changes made by an action are drawn in that same frame.
 */
#include "ui/confirm.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "settings/app_state.h"
#include "support/ui_harness.h"
#include "ui/main_window.h"

namespace {

// Width of what a window submitted in the latest frame (its text, for a window holding one line).
float SubmittedWidth(const char* windowName) {
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    // The value -1 marks a window that ImGui does not know by that name.
    return w == nullptr ? -1.0f : w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x;
}

class ConfirmTest : public ::testing::Test {
protected:
    // The window's first frame comes before any request can be filed.
    void SetUp() override {
        ResetAppState();
        ui.Frame();
    }
    void TearDown() override { ResetAppState(); }
    UiHarness ui;
};

TEST_F(ConfirmTest, RequestOpensThePromptInTheSameFrame) {
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
    // This lambda replaces the drawing for one frame, so the request is filed, drawn and checked
    // within that same frame.
    ui.Frame([] {
        RequestConfirmation("Delete?", "Delete", "Cancel", [] {});
        RenderGUI();
        EXPECT_TRUE(ImGui::IsPopupOpen(kConfirmPopupName));
    });
    EXPECT_TRUE(ui.PopupOpen(kConfirmPopupName));
    // The open request is consumed once the popup opens, so later frames do not reopen it.
    EXPECT_FALSE(app.pendingConfirmation.openRequested);
}

TEST_F(ConfirmTest, ConfirmRunsOnceCancelRunsNothing) {
    int runs = 0;
    RequestConfirmation("Overwrite?", "Overwrite", "Cancel", [&runs] { ++runs; });
    // Three frames let the popup appear and settle before its button is clicked.
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Overwrite"));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
    ui.Frames(3);
    // Further frames run the action no more.
    EXPECT_EQ(runs, 1);

    RequestConfirmation("Overwrite?", "Overwrite", "Cancel", [&runs] { ++runs; });
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Cancel"));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
    // Nothing is cleared after closing: the action is kept, unrun.
    EXPECT_TRUE(static_cast<bool>(app.pendingConfirmation.onConfirm));
    EXPECT_EQ(app.pendingConfirmation.message, "Overwrite?");
}

TEST_F(ConfirmTest, NewRequestDestroysTheOldActionUnrun) {
    auto token = std::make_shared<int>(0);
    // After the reset below, only the first action's captured copy holds the token, so the weak
    // pointer shows whether that action is still alive.
    std::weak_ptr<int> watch = token;
    bool oldRan = false;
    RequestConfirmation("first", "Yes", "No", [token, &oldRan] { oldRan = true; });
    token.reset();
    EXPECT_FALSE(watch.expired());
    RequestConfirmation("second", "Yes", "No", nullptr);
    // Replacing the request destroyed the first action, and the token with it, without running it.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(oldRan);
    // Confirming a request without an action only closes the prompt.
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Yes"));
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
}

TEST_F(ConfirmTest, MessageIsShownLiterally) {
    std::string message;
    // Forty repeats of printf conversions: if the message were formatted, the drawn width would
    // differ from the width measured for the raw string.
    for (int i = 0; i < 40; ++i) message += "%s%n%d";
    RequestConfirmation(message, "Yes", "No", nullptr);
    ui.Frames(3);
    EXPECT_NEAR(SubmittedWidth(kConfirmPopupName), ImGui::CalcTextSize(message.c_str()).x, 1.0f);
}

TEST_F(ConfirmTest, ThrowingActionKeepsTheFrameBalanced) {
    RequestConfirmation("boom?", "Yes", "No", [] { throw std::runtime_error("boom"); });
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Yes"));
    // The exception is caught and turned into this error status, and the prompt still closes.
    EXPECT_EQ(app.statusText, "Internal exception occurred.");
    EXPECT_EQ(app.statusLevel, kStatusError);
    EXPECT_FALSE(ui.PopupOpen(kConfirmPopupName));
    ui.Frames(5);  // asserts would abort here if a Begin/End pair had been left open
}

TEST_F(ConfirmTest, ActionThatFilesANewRequestRunsToItsEnd) {
    int steps = 0;
    RequestConfirmation("one", "Yes", "No", [&steps] {
        RequestConfirmation("two", "Again", "No", [&steps] { steps += 10; });
        ++steps;  // still running after its own callable was replaced
    });
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Yes"));
    // A value of 1 means the first action ran to its end, while the second request's action was
    // only filed and never confirmed.
    EXPECT_EQ(steps, 1);
}

TEST_F(ConfirmTest, StatusSetByTheActionIsDrawnInTheSameFrame) {
    const std::string done = "Profile deleted: a rather long message that sets the strip width";
    bool ran = false;
    float widthInThatFrame = -1;
    RequestConfirmation("Delete?", "Delete", "Cancel", [&] {
        app.statusText = done;
        app.statusLevel = kStatusSuccess;
        ran = true;
    });
    // The strip's width is recorded only in the frame where the action first ran, so the check
    // shows the new text was laid out in that frame, not a later one.
    ui.SetDraw([&] {
        const bool before = ran;
        RenderGUI();
        if (!before && ran) widthInThatFrame = SubmittedWidth("##GlobalStatusBar");
    });
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Delete"));
    ASSERT_TRUE(ran);
    EXPECT_NEAR(widthInThatFrame, ImGui::CalcTextSize(done.c_str()).x, 1.0f);
}

}  // namespace

namespace {
// Not a fixture test, so it resets the app state itself at both ends, and the status strip starts
// hidden.
TEST(ConfirmFirstStripTest, ActionThatTurnsTheStatusLineOnDrawsItAfterThePromptCloses) {
    ResetAppState();
    app.showStatusBar = false;
    UiHarness ui;
    ui.Frames(2);
    RequestConfirmation("This will reset all appearance settings to default.", "Reset", "Cancel",
                        [] { app.showStatusBar = true; });
    ui.Frames(3);
    ASSERT_TRUE(ui.Click("Reset"));
    ui.Frames(2);
    ImGuiWindow* strip = ImGui::FindWindowByName("##GlobalStatusBar");
    ASSERT_NE(strip, nullptr);
    // Two frames after Reset, the strip window is active, so the action's change was drawn once
    // the prompt had closed.
    EXPECT_TRUE(strip->Active);
    ResetAppState();
}
}  // namespace
