#include "ui/main_window.h"

#include <imgui.h>

// Placeholder frame until the window shell lands.
void RenderGUI() {
    ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(800, 600), ImGuiCond_FirstUseEver);
    ImGui::Begin("Certavo");
    ImGui::End();
}
