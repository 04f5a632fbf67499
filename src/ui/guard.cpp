/*
 * Turns exceptions into a status message instead of letting them escape. RunGuarded runs a plain
 * action, while DrawGuarded also unwinds ImGui windows opened by the throwing code. Both catch
 * every exception type and return false after it.
 */
#include "ui/guard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <exception>

#include "settings/app_state.h"
#include "settings/status.h"

namespace {
void ReportInternalException() { SetStatus("Internal exception occurred.", kStatusError); }
}  // namespace

// Nothing is closed here, so this variant suits actions that open no windows or stacks.
bool RunGuarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        ReportInternalException();
        return false;
    }
}

bool DrawGuarded(const std::function<void()>& draw) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The window stack depth before draw runs is the point the cleanup loop returns to.
    const int depth = g.CurrentWindowStack.Size;
    try {
        draw();
        return true;
    } catch (...) {
        // Close what the throwing code left open, innermost first, down to the depth it started at.
        while (g.CurrentWindowStack.Size > depth && g.CurrentWindowStack.Size > 1) {
            // Pops the ID, style and other stacks the window left pushed, so that End or EndChild
            // passes ImGui's checks.
            ImGui::ErrorCheckEndWindowRecover(nullptr);
            // Child windows must be closed with EndChild and others with End. The innermost one is
            // always the current window.
            if (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow)
                ImGui::EndChild();
            else
                ImGui::End();
        }
        ReportInternalException();
        return false;
    }
}
