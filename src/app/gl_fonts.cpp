#include <backends/imgui_impl_opengl3.h>

#include "app/fonts.h"

void ReloadFonts(float size) {
    LoadFonts(size);
    ImGui_ImplOpenGL3_DestroyDeviceObjects();
    ImGui_ImplOpenGL3_CreateDeviceObjects();
}
