/*
 * Holds one pending confirmation in app.pendingConfirmation. RequestConfirmation fills it and
 * raises openRequested; DrawConfirmationPrompt turns that flag into an opened modal the next time
 * it runs, then draws the message with two buttons. Confirm runs the stored action through
 * RunGuarded and closes the popup; Cancel only closes it, and the action stays stored.
 */
#include "ui/confirm.h"

#include <imgui.h>

#include "settings/app_state.h"
#include "ui/guard.h"
#include "ui/widget_rects.h"

void RequestConfirmation(std::string message, std::string confirmLabel, std::string cancelLabel,
                         std::function<void()> onConfirm) {
    PendingConfirmation& p = app.pendingConfirmation;
    p.message = std::move(message);
    p.confirmLabel = std::move(confirmLabel);
    p.cancelLabel = std::move(cancelLabel);
    p.onConfirm = std::move(onConfirm);
    p.openRequested = true;
}

void DrawConfirmationPrompt() {
    PendingConfirmation& p = app.pendingConfirmation;
    // The flag is cleared at once, so each request opens the popup a single time.
    if (p.openRequested) {
        ImGui::OpenPopup(kConfirmPopupName);
        p.openRequested = false;
    }
    if (!ImGui::BeginPopupModal(kConfirmPopupName, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("%s", p.message.c_str());
    ImGui::Separator();
    if (ImGui::Button(p.confirmLabel.c_str(), ImVec2(200, 0))) {
        // A copy runs, so an action that files a new request cannot destroy the callable while it runs.
        if (std::function<void()> action = p.onConfirm) RunGuarded(action);
        ImGui::CloseCurrentPopup();
    }
    RecordWidgetRect(p.confirmLabel.c_str());
    ImGui::SameLine();
    if (ImGui::Button(p.cancelLabel.c_str(), ImVec2(200, 0))) ImGui::CloseCurrentPopup();
    RecordWidgetRect(p.cancelLabel.c_str());
    ImGui::EndPopup();
}
