// The status line at the bottom of the application window, the clipboard copy, and the resize callback that
// lets an ImGui text field edit a std::string.
#pragma once

#include <imgui.h>

#include <string>

constexpr float kStatusBarHeight = 55.0f;
// Window flags of the strip: drawn like a tooltip (above every window and modal), never takes input.
constexpr ImGuiWindowFlags kStatusBarFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                             ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_Tooltip;

// Text colour of a StatusLevel; other values draw as Info.
ImVec4 StatusLevelColor(int level);
void DrawStatusBar(const std::string& text, int level);

// Puts text on the clipboard through ImGui (the GLFW backend hands it to X11); reports nothing.
void CopyToClipboard(const std::string& text);

// For InputText with ImGuiInputTextFlags_CallbackResize only: UserData is the std::string being edited.
int ResizeStringBufferCallback(ImGuiInputTextCallbackData* data);
