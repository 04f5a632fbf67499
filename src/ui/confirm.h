// The shared "Confirm Action" prompt: a button files a request, the main window shows it at the end of the
// same frame.
#pragma once

#include <functional>
#include <string>

constexpr const char* kConfirmPopupName = "Confirm Action";

// Replaces the pending request (the old action is destroyed unrun) and asks for the popup to open.
void RequestConfirmation(std::string message, std::string confirmLabel, std::string cancelLabel,
                         std::function<void()> onConfirm);
// Once per frame, after the main window has ended.
void DrawConfirmationPrompt();
